// Sekova3: the hit text window, all hit lines of one search as wrapped text. Closing it makes
// its size and place the default of the next result and editor windows.
#pragma once

#include <QWidget>

class QPlainTextEdit;
class Windows;

class Sekova3 : public QWidget {
    Q_OBJECT
public:
    explicit Sekova3(Windows& w);
    void SetText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    Windows& w_;
    QPlainTextEdit* text1_;
    bool closed_ = false;  // the close steps run once, however often close() is called
};
