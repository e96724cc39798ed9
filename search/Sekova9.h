// Sekova9: the compound search dialog. Takes up to three keys, trimmed, and searches the
// target file with all of them.
#pragma once

#include <QString>
#include <QWidget>

class QPushButton;
class Windows;
namespace ui {
class LineBox;
}

// A key as the searches take it: ordinary and full-width spaces cut off at both ends.
QString TrimKey(const QString& text);

class Sekova9 : public QWidget {
    Q_OBJECT
public:
    explicit Sekova9(Windows& w);

private:
    void Command1Click();

    Windows& w_;
    ui::LineBox* Text1;
    ui::LineBox* Text2;
    ui::LineBox* Text3;
    QPushButton* Command1;
    QPushButton* Command2;
};
