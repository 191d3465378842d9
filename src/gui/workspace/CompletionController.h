#pragma once

#include "workspace/Completion.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <QObject>
#include <QStringList>

class CompletionPopup;
class OctaveSession;
class TCmdBox;

// Tab in the console: the word before the cursor completed from Octave's answer to a hidden
// query (names, struct fields) and from the files of Octave's directory, at once when one
// candidate fits, else through the popup under the caret. Octave's earlier answer to the same
// word lists at once while the query runs; the real answer then corrects the list, and only it
// changes the user's text. At ">>", in an answer to Octave and while Octave is busy a Tab is a TAB.
class CompletionController : public QObject {
    Q_OBJECT

public:
    using Busy = std::function<bool()>;

    CompletionController(TCmdBox* console, OctaveSession* session, QObject* parent = nullptr);

    CompletionPopup* popup() const { return m_popup; }
    // Another hidden question of the window is under way: a Tab waits for it instead of being
    // dropped.
    void setOtherQueryBusy(Busy busy) { m_otherQueryBusy = std::move(busy); }
    // A Tab's question went out and its answer is not in yet.
    bool isAsking() const { return m_asked.has_value(); }
    // The session is free again after another hidden question: a waiting Tab is asked now.
    void sendWaiting();

signals:
    // A Tab's candidates came and were applied (none, one, or a list to choose from).
    void answered(int candidates);

private:
    struct Pending {
        completion::Word word;
        std::uint64_t inputRevision = 0;
        bool staleShown = false; // the list of an earlier answer is up for it
        bool dismissed = false;  // and the user closed it: the real answer shows nothing
    };

    void tabPressed();
    void show(const QString& word, std::uint64_t inputRevision, const QStringList& candidates);
    // The earlier answer's list, while the real one is on its way; false when there is none to
    // choose from (a single stale candidate waits for the real answer).
    bool showStale(const completion::Word& word, std::uint64_t inputRevision);
    void placePopup(const QStringList& candidates, const QString& word);
    QString textBeforeCursor() const;
    void replaceWordBeforeCursor(const QString& text);

    TCmdBox* m_console;
    OctaveSession* m_session;
    CompletionPopup* m_popup;
    Busy m_otherQueryBusy;
    std::optional<Pending> m_waiting;  // for a free moment of the session
    std::optional<Pending> m_asked;    // sent, answer not in yet
    completion::AnswerCache m_answers; // of this Octave, in this directory
    bool m_popupPrepared = false;
};
