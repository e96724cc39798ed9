/*
 * Builds the row of buttons from one table and passes each click to the search functions or to the
 * navigator, which opens the other windows. The record is shared by reference with both sides and
 * carries the settings and the target file, so it must outlive this window. Start() follows
 * construction: it loads the settings, may run a search, and only then shows the window.
 */
#include "main/main_window.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <array>

#include "core/state/cascade.h"
#include "core/state/search.h"
#include "core/state/settings.h"
#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/Navigator.h"
#include "ui/Options.h"
#include "ui/Services.h"
#include "ui/Text.h"
#include "ui/Twips.h"

namespace {

struct ButtonPlace {
    const char* name;
    const char* caption;
    int left;  // twips
};

// Left to right; the tab order follows the numbers of the names.
constexpr std::array<ButtonPlace, 9> kButtons{{
    {"Command1", "ﾌｧｲﾙ", -120},
    {"Command2", "検索", 840},
    {"Command7", "複合検索", 1800},
    {"Command8", "一括検索", 2760},
    {"Command6", "ﾘｽﾄ表示", 3720},
    {"Command3", "環境設定", 4680},
    {"Command9", "ｴﾃﾞｨﾀ", 5640},
    {"Command5", "ヘルプ", 6600},
    {"Command4", "終了", 7560},
}};

}  // namespace

SEKOVA::SEKOVA(mirn::Record& rec, mirn::WindowServices& core, ui::Navigator& windows)
    : QWidget(nullptr), rec_(rec), core_(core), windows_(windows) {
    setObjectName("SEKOVA");
    // No maximize box and no sizing border: the row of buttons has one size.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle("不定形可変長データベース(MIRN) V0.11");
    setWindowIcon(ProgramIcon());
    ui::SetWindowColour(this, QColor(0xFF, 0xFF, 0xFF));
    ui::PlaceClient(this, 60, 405, 8520, 360);
    // Freezes the size PlaceClient has just set, so it has to come after that call.
    setFixedSize(size());

    QPushButton* button[10] = {};
    for (const ButtonPlace& p : kButtons) {
        auto* b = ui::Button(this, p.name, QString::fromUtf8(p.caption));
        // Lefts step by 960 twips and a button is 975 wide, so neighbours overlap by 15. The first
        // begins 120 left of the client area, and the last ends at 8535, 15 past its width of
        // 8520.
        ui::Place(b, p.left, 0, 975, 375);
        // mid(7) drops "Command", so "Command7" lands in button[7] and slot 0 stays null. The
        // names must cover 1 to 9, or a connect below gets a null button.
        button[QString(p.name).mid(7).toInt()] = b;
    }
    for (int i = 1; i < 9; ++i) setTabOrder(button[i], button[i + 1]);

    connect(button[1], &QPushButton::clicked, this, [this] { windows_.ChooseTargetFile(this); });
    connect(button[2], &QPushButton::clicked, this, &SEKOVA::SearchClick);
    connect(button[3], &QPushButton::clicked, this, [this] { windows_.EditSettings(this); });
    connect(button[4], &QPushButton::clicked, this, [this] { windows_.EndProgram(); });
    connect(button[5], &QPushButton::clicked, this, [this] { windows_.ShowHelp(this); });
    connect(button[6], &QPushButton::clicked, this, &SEKOVA::ListClick);
    connect(button[7], &QPushButton::clicked, this, [this] { windows_.ShowCompound(); });
    connect(button[8], &QPushButton::clicked, this, [this] { windows_.ShowBatch(); });
    connect(button[9], &QPushButton::clicked, this, &SEKOVA::EditorClick);
}

void SEKOVA::Start(const std::string& target) {
    mirn::LoadSettings(rec_);
    ui::LoadOptions(rec_);
    // Comes after the settings are loaded, so that loading cannot replace a target given by the
    // caller.
    if (!target.empty()) mirn::SetTargetFile(rec_, core_, target);
    if (!rec_.TargetFile.empty() && mirn::SearchesAtStartup(rec_))
        mirn::AskKeyAndSearch(rec_, core_);
    show();
}

void SEKOVA::closeEvent(QCloseEvent* e) {
    e->accept();
    // A close that arrives while the program is already ending must not start the ending again.
    if (!windows_.Ending()) windows_.EndProgram();
}

void SEKOVA::SearchClick() { mirn::AskKeyAndSearch(rec_, core_); }

void SEKOVA::ListClick() {
    // The notice does not end the click: the list is shown either way.
    if (mirn::ShowsHitList(rec_)) ui::MessageBox(this, "すでにリスト表示モードです", "注意");
    windows_.ShowHitList();
}

void SEKOVA::EditorClick() {
    if (!rec_.EditorCommand.empty()) {
        // A command that does not start is passed over.
        ui::StartProgram(ui::Q(rec_.EditorCommand));
        return;
    }
    // No cascade: every new text opens at the stored place.
    windows_.OpenEditor("新規", "", mirn::StoredPlace(rec_));
}

// Drawn anew on each call; QPixmap needs the application object to exist first.
QIcon SEKOVA::ProgramIcon() {
    // A ruled sheet of records under a magnifying glass, in a few flat colours.
    QPixmap pm(32, 32);
    // A new pixmap holds undefined pixels until it is filled.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 128), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 1.5, 20, 27));
    p.setPen(QPen(QColor(0, 128, 128), 2));
    // Rules at y = 7, 11, 15, 19 and 23, inside the sheet's bottom edge at 28.5.
    for (int y = 7; y <= 24; y += 4) p.drawLine(QPointF(7, y), QPointF(20, y));
    p.setPen(QPen(QColor(128, 0, 0), 3));
    // Partly transparent, so the rules show through the lens.
    p.setBrush(QColor(255, 255, 0, 160));
    p.drawEllipse(QPointF(19, 18), 6.5, 6.5);
    p.drawLine(QPointF(24, 23), QPointF(30, 29));
    return QIcon(pm);
}
