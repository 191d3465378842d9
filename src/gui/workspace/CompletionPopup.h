#pragma once

#include <QFrame>
#include <QPointer>
#include <QStringList>

class QListWidget;

// The list of completions under the console's caret, laid over the console's window as a child
// of it: showing it maps no window and grabs nothing, so it is on the screen at once. While it is
// open it takes the console's keys: arrows, Page Up/Down, Home and End move, Enter or Tab take
// the current candidate, Esc closes; every other key goes on to the console (so typing goes on),
// after which the owner narrows the list with setWord(). A click takes a candidate; a click
// elsewhere, the console losing the keyboard, and the window moving, resizing or losing focus
// close it.
class CompletionPopup : public QFrame {
    Q_OBJECT
public:
    explicit CompletionPopup(QWidget* keyTarget);
    ~CompletionPopup() override;

    // Shows the candidates that begin with word, the first one current, its top-left corner at
    // the given point; kept inside the window, and above the line when there is no room below
    // it. Closes when none begins with word.
    void popup(const QStringList& candidates, const QString& word, const QPoint& globalTopLeft);
    // The word at the cursor changed: the list keeps the candidates that begin with it.
    void setWord(const QString& word);
    // All it was given by popup(); shownCandidates() those that begin with the word.
    QStringList candidates() const { return m_candidates; }
    QStringList shownCandidates() const;
    QString currentCandidate() const;
    QListWidget* list() const { return m_list; }
    // Polishes the list and places its holder ahead of the first Tab, so that showing it costs
    // no style or layout work then.
    void prepare();

signals:
    void chosen(const QString& candidate);
    // A key that is not the list's own went to the console.
    void keyForwarded();
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fill(const QString& word);
    void take();
    bool keyPressed(QKeyEvent* key);
    static QWidget* newHolder(QWidget* host);
    QWidget* holderIn(QWidget* host);

    QPointer<QWidget> m_keyTarget;
    // The list's parent: a child of the window without a layout, always shown, as large as the
    // list. Shown straight in the window, the list would have the window's whole layout redone
    // each time.
    QPointer<QWidget> m_holder;
    int m_rowHeight = 0; // of the list's font, learnt once
    QListWidget* m_list = nullptr;
    QStringList m_candidates;
    bool m_watching = false;
    bool m_forwarding = false;
};
