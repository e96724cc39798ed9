// Sekova4: the file history window. A pick makes the entry the target file and moves the
// opener's drive and directory lists to the entry's folder (HistoryCaller 2 or 10).
#pragma once

#include <QDialog>

class QListWidget;
class QPushButton;
class Windows;

class Sekova4 : public QDialog {
    Q_OBJECT
public:
    Sekova4(Windows& w, QWidget* parent = nullptr);

    // The folder part of a history entry, up to and including its last "/"; "" when it has
    // none.
    static QString DirectoryOf(const QString& entry);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Command1_Click();
    void List1_Click();

    Windows& w_;
    QPushButton* Command1;
    QListWidget* List1;
    bool picked_ = false;  // one pick per opening
};
