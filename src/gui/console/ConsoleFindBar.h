#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class TCmdBox;

// The small find bar over the console's top right corner (Ctrl+F in the console): Enter finds
// the next match in the output, Shift+Enter the previous one, Escape closes it.
class ConsoleFindBar : public QWidget {
    Q_OBJECT

public:
    explicit ConsoleFindBar(TCmdBox* console);

    // Shows the bar with the console's selection (when it is on one line) as the text.
    void open();
    bool find(bool backward);
    QLineEdit* field() const { return m_field; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void close();

    TCmdBox* m_console;
    QLineEdit* m_field;
    QLabel* m_status;
};
