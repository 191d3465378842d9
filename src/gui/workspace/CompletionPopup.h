#pragma once

#include <QFrame>
#include <QStringList>

class QListWidget;

// The list of completions under the console's caret. It takes the keys while it is open: arrows,
// Page Up/Down, Home and End move, Enter or Tab take the current candidate, Esc closes; every
// other key goes on to the console (so typing goes on), after which the owner narrows the list
// with setWord(). A click takes a candidate; a click elsewhere closes.
class CompletionPopup : public QFrame {
    Q_OBJECT
public:
    explicit CompletionPopup(QWidget* keyTarget);

    // Shows the candidates that begin with word, the first one current, its top-left corner at
    // the given point (moved to stay on the screen); closes when none begins with it.
    void popup(const QStringList& candidates, const QString& word, const QPoint& globalTopLeft);
    // The word at the cursor changed: the list keeps the candidates that begin with it.
    void setWord(const QString& word);
    QStringList shownCandidates() const;
    QString currentCandidate() const;
    QListWidget* list() const { return m_list; }
    // Makes the window and polishes the list ahead of the first Tab, so that showing the list
    // costs no window to be made on the display then.
    void prepare();

signals:
    void chosen(const QString& candidate);
    // A key that is not the list's own went to the console.
    void keyForwarded();
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fill(const QString& word);
    void take();

    QWidget* m_keyTarget = nullptr;
    QListWidget* m_list = nullptr;
    QStringList m_candidates;
};
