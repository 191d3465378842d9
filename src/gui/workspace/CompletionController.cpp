#include "workspace/CompletionController.h"

#include "console/TCmdBox.h"
#include "session/OctaveSession.h"
#include "workspace/CompletionPopup.h"

#include <QScopeGuard>
#include <QTimer>

#include <utility>

namespace {

constexpr int kCompletionTimeoutMs = 2000;

} // namespace

CompletionController::CompletionController(TCmdBox* console, OctaveSession* session,
                                           QObject* parent)
    : QObject(parent), m_console(console), m_session(session), m_popup(new CompletionPopup(console))
{
    m_console->SetTabCompletes(true);
    connect(m_console, &TCmdBox::TabPressed, this, [this] { tabPressed(); });
    connect(m_popup, &CompletionPopup::chosen, this,
            [this](const QString& candidate) { replaceWordBeforeCursor(candidate); });
    connect(m_popup, &CompletionPopup::keyForwarded, this,
            [this] { m_popup->setWord(completion::wordBefore(textBeforeCursor()).text); });
    connect(m_popup, &CompletionPopup::closed, this, [this] {
        for (std::optional<Pending>* pending : {&m_waiting, &m_asked}) {
            if (*pending && (*pending)->staleShown)
                (*pending)->dismissed = true;
        }
    });
    // Another Octave, or another folder whose functions and scripts are other names: what was
    // answered before would mislead more than it helps.
    const auto forget = [this] { m_answers.clear(); };
    connect(m_session, &OctaveSession::replaced, this, forget);
    connect(m_session, &OctaveSession::ended, this, forget);
    connect(m_session, &OctaveSession::launchFinished, this, forget);
    connect(m_session, &OctaveSession::directoryChanged, this, forget);
    connect(m_session, &OctaveSession::stateChanged, this, [this](OctaveSession::State state) {
        // Octave took a command: what the popup offered may not hold any more.
        if (state != OctaveSession::State::Prompt && state != OctaveSession::State::Continuation &&
            state != OctaveSession::State::Debugging)
            m_popup->hide();
        // Once the first prompt has been painted: never in the way of the start.
        else if (!std::exchange(m_popupPrepared, true))
            QTimer::singleShot(0, m_popup, &CompletionPopup::prepare);
    });
}

QString CompletionController::textBeforeCursor() const
{
    const ConsoleModel& model = m_console->model();
    std::string before;
    const ConsoleLine& cells = model.inputCells();
    for (int i = 0; i < model.cursor() && i < cells.size(); ++i)
        before += cells[i].text();
    return QString::fromUtf8(before.data(), qsizetype(before.size()));
}

void CompletionController::replaceWordBeforeCursor(const QString& text)
{
    ConsoleModel& model = m_console->model();
    if (!model.isInputOpen())
        return;
    const completion::Word word = completion::wordBefore(textBeforeCursor());
    model.clearSelection();
    const qsizetype cells = word.text.toUcs4().size();
    for (qsizetype i = 0; i < cells; ++i)
        model.backspace();
    const QByteArray bytes = text.toUtf8();
    model.insertText(std::string_view(bytes.constData(), size_t(bytes.size())));
    m_console->flushUpdates();
}

void CompletionController::tabPressed()
{
    ConsoleModel& model = m_console->model();
    // At `debug>` the line after Octave's prompt is a command too, asked about there.
    const OctaveSession::State state = m_session->state();
    const bool atCommandPrompt =
        model.isInputOpen() && ((state == OctaveSession::State::Prompt && !model.isInlineInput()) ||
                                state == OctaveSession::State::Debugging);
    const completion::Word word =
        atCommandPrompt ? completion::wordBefore(textBeforeCursor()) : completion::Word{};
    if (word.source == completion::Source::None) {
        // At ">>", in an answer to Octave, while Octave is busy, or with nothing to complete:
        // Tab is a TAB, as it was before completion came.
        model.insertText("\t");
        m_console->flushUpdates();
        return;
    }
    if (word.source == completion::Source::Files) {
        show(word.text, model.inputRevision(),
             completion::fileCandidates(m_session->directory(), word.text));
        return;
    }
    const std::uint64_t revision = model.inputRevision();
    m_waiting = Pending{word, revision};
    // The earlier list is drawn before the question goes: Octave answers in milliseconds, the
    // list is what the user waits for.
    m_waiting->staleShown = showStale(word, revision);
    sendWaiting();
}

bool CompletionController::showStale(const completion::Word& word, std::uint64_t inputRevision)
{
    const std::optional<QStringList> earlier = m_answers.lookup(word.text);
    if (!earlier || m_console->model().inputRevision() != inputRevision)
        return false;
    const QStringList candidates =
        completion::merge(*earlier, completion::fileCandidates(m_session->directory(), word.text));
    if (candidates.size() < 2)
        return false;
    placePopup(candidates, word.text);
    return m_popup->isVisible();
}

void CompletionController::sendWaiting()
{
    if (!m_waiting || m_asked)
        return;
    const Pending pending = *m_waiting;
    const QByteArray code = completion::query(pending.word.text);
    // Octave would run the folder's own files to answer: the folder's names still complete.
    if (!m_session->shadowingFiles(code).isEmpty()) {
        m_waiting.reset();
        show(pending.word.text, pending.inputRevision,
             completion::fileCandidates(m_session->directory(), pending.word.text));
        return;
    }
    const bool sent = m_session->query(
        code,
        [this](const QByteArray& text, bool ok) {
            const std::optional<Pending> asked = m_asked;
            m_asked.reset();
            if (ok && asked) {
                const QString& word = asked->word.text;
                const QStringList fromOctave = completion::parseMatches(text);
                m_answers.store(word, fromOctave);
                if (!asked->dismissed)
                    show(word, asked->inputRevision,
                         completion::merge(
                             fromOctave, completion::fileCandidates(m_session->directory(), word)));
            }
        },
        kCompletionTimeoutMs);
    if (sent) {
        m_waiting.reset();
        m_asked = pending;
    } else if (!(m_otherQueryBusy && m_otherQueryBusy())) {
        // Octave is not at its prompt any more, or someone else's question is under way: a Tab
        // that cannot be answered now is dropped rather than applied to a later line, and an
        // earlier answer's list, which nothing would correct, goes too.
        m_waiting.reset();
        if (pending.staleShown && !pending.dismissed)
            m_popup->hide();
    }
}

void CompletionController::show(const QString& word, std::uint64_t inputRevision,
                                const QStringList& candidates)
{
    ConsoleModel& model = m_console->model();
    // Typing went on while Octave answered: the answer is for a line that is gone.
    if (!model.isInputOpen() || model.inputRevision() != inputRevision)
        return;
    // Told once, whichever way it ends below.
    const auto told = qScopeGuard([this, &candidates] { emit answered(int(candidates.size())); });
    if (candidates.size() < 2) {
        // An earlier answer's list may be up.
        m_popup->hide();
        if (!candidates.isEmpty())
            replaceWordBeforeCursor(candidates.constFirst());
        return;
    }
    const QString prefix = completion::commonPrefix(candidates);
    const bool longer = prefix.size() > word.size();
    // The earlier answer's list was right: it stays as it is, the user's place in it too.
    if (!longer && m_popup->isVisible() && m_popup->candidates() == candidates)
        return;
    if (longer)
        replaceWordBeforeCursor(prefix);
    placePopup(candidates, longer ? prefix : word);
}

void CompletionController::placePopup(const QStringList& candidates, const QString& word)
{
    // Under the caret, or at the start of the console's last line when it has none. Asked of
    // the layout: a repaint of the console just to learn it pushed the whole view to the screen.
    QRect caret = m_console->CaretRect();
    if (caret.isEmpty())
        caret = QRect(0, m_console->viewport()->height() - 2, 1, 1);
    const QPoint at = m_console->viewport()->mapToGlobal(caret.bottomLeft() + QPoint(0, 2));
    m_popup->popup(candidates, word, at);
}
