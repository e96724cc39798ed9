// The window services every window is handed: the record, the single-instance windows, the
// creation of multi-instance windows, and the core's window interface on Qt.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

#include "core/state/record.h"
#include "core/state/window_services.h"

class QWidget;
class SEKOVA;
class SEKOVA6;
class Sekova9;
class sekova10;
class SEKOVA7;
class Sekova3;
class HistoryTarget;

class Windows : public mirn::WindowServices {
public:
    explicit Windows(mirn::Record& rec);
    ~Windows() override;
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    mirn::Record& rec;
    SEKOVA* mainWindow = nullptr;  // set by the main window itself
    // The target-file chooser while it is open (HistoryCaller 2); the batch window is Batch().
    HistoryTarget* targetChooser = nullptr;

    // Single-instance windows: created (and loaded) on first use, deleted on close. Show...
    // brings an open one forward without loading it again.
    SEKOVA6* HitList();
    Sekova9* Compound();
    sekova10* Batch();
    void ShowCompound();
    void ShowBatch();
    bool HitListOpen() const { return !hitList_.isNull(); }
    bool CompoundOpen() const { return !compound_.isNull(); }
    bool BatchOpen() const { return !batch_.isNull(); }

    // Multi-instance windows: a new window with caption, text, height, width, top and left set
    // in that order (twips, outer measures). The caller shows it.
    SEKOVA7* NewEditor(const QString& caption, const QString& text, double height, double width,
                       double top, double left);
    Sekova3* NewHitText(const QString& caption, const QString& text, double height,
                        double width, double top, double left);

    // Ends the program at once: no close handler of another window runs.
    void EndProgram();
    bool ending() const { return ending_; }
    // What ending does; tests replace it.
    std::function<void()> quit;

    // mirn::WindowServices
    std::string InputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultAnswer) override;
    void MessageBox(const std::string& text, const std::string& title) override;
    void SetHourglass(bool on) override;
    void ShowHitList() override;
    mirn::OuterGeometry OpenHitTextWindow(const std::string& caption, const std::string& text,
                                          const mirn::OuterGeometry& requested) override;
    double MainTop() override;
    double MainLeft() override;
    void SetMainTop(double twips) override;
    void SetMainLeft(double twips) override;

private:
    QWidget* mainWidget() const;
    void Keep(QWidget* w);
    QPointer<SEKOVA6> hitList_;
    QPointer<Sekova9> compound_;
    QPointer<sekova10> batch_;
    std::vector<QPointer<QWidget>> made_;  // the multi-instance windows, deleted with us
    bool ending_ = false;
};
