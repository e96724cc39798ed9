// SEKOVA12: the excluded-extension dialog. Edits a copy of ExcludedExtensions in its list and
// puts it back into the record on "確定"; it never writes the settings file.
#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;
class Windows;
namespace ui {
class LineBox;
}

class SEKOVA12 : public QDialog {
    Q_OBJECT
public:
    SEKOVA12(Windows& w, QWidget* parent = nullptr);

    static constexpr int kMaxItems = 30;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void List1Click();
    bool Text1KeyPress(int ch);
    void Command1Click();
    void Command2Click();
    void Command3Click();

    Windows& w_;
    QListWidget* List1;
    QPushButton* Command1;
    QLabel* Label1;
    ui::LineBox* Text1;
    QPushButton* Command2;
    QPushButton* Command3;
    QPushButton* Command4;
};
