// The script editor in the window: where it sits, what opens in it, and what it asks of Octave.
#include "app/ProgramPath.h"
#include "console/TCmdBox.h"
#include "editor/EditorHost.h"
#include "editor/EditorPane.h"
#include "editor/PreferencesDialog.h"
#include "FormMain.h"
#include "octave/FigureToolkit.h"
#include "octave/OctaveShadowing.h"
#include "session/OctaveSession.h"
#include "settings/TIniPropStorage.h"
#include "widgets/Dialogs.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QTimer>

#include <utility>

void TMainForm::createEditor(QBoxLayout* row)
{
    m_editorHost = new EditorHost(this, OctavePrompt, m_dialogs, m_options.editServer);
    m_editorHost->install(row);
}

void TMainForm::bindEditorEvents()
{
    m_editorHost->setEnterLines([this](const QByteArrayList& lines) {
        // While Octave asks (input, keyboard, pause) a line would become its answer.
        if (m_session->state() == OctaveSession::State::Asking) {
            m_dialogs->information(this, QStringLiteral("Run script"),
                                   QStringLiteral("Octave is waiting for an answer in the "
                                                  "console; answer it or interrupt it first."));
            return;
        }
        for (const QByteArray& line : lines)
            enterLine(line);
    });
    m_editorHost->setQuery([this](const QByteArray& code, EditorHost::QueryCallback callback) {
        // Told here rather than as "busy": asking would run a file of the folder.
        if (const QStringList files = m_session->shadowingFiles(code); !files.isEmpty()) {
            m_dialogs->information(this, QStringLiteral("Open script"),
                                   octave_shadowing::explanation(files));
            return true;
        }
        if (m_heldEditorQueries.empty() && sendEditorQuery(code, callback))
            return true;
        // Only a hidden question of the panes (they ask after every prompt), or a line that
        // waits, holds it up: it goes in its turn rather than telling the user Octave is busy.
        const OctaveSession::State state = m_session->state();
        if (state != OctaveSession::State::Prompt && state != OctaveSession::State::Debugging)
            return false;
        m_heldEditorQueries.push_back({code, std::move(callback)});
        return true;
    });
    m_queryTurns.join([this] { return m_editorAsking; }, [this] { sendHeldEditorQuery(); });
    connect(m_session, &OctaveSession::stateChanged, this, [this](OctaveSession::State state) {
        if (state == OctaveSession::State::Prompt || state == OctaveSession::State::Debugging) {
            sendHeldEditorQuery();
        } else if (state == OctaveSession::State::Ended ||
                   state == OctaveSession::State::NoOctave) {
            for (const HeldEditorQuery& held : std::exchange(m_heldEditorQueries, {}))
                held.callback({}, false);
        }
    });
    connect(m_session, &OctaveSession::stateChanged, this,
            [this, prepared = false](OctaveSession::State state) mutable {
                // After the first prompt's frame, as the completion list's window: the first
                // `edit` then finds its editor made.
                if (state == OctaveSession::State::Prompt && !std::exchange(prepared, true))
                    QTimer::singleShot(0, m_editorHost->pane(), &EditorPane::prepareEditor);
            });
    m_editorHost->setDirectory([this] { return m_session->directory(); });
    m_session->setExtraEnvironment(editorEnvironment());
    connect(MenuEditPrefs, &QAction::triggered, this, &TMainForm::MenuEditPrefsClick);

    // The editor's settings travel with the window's, in sections of their own.
    VantrelIniPropStorage->setOnRestoreProperties([this] {
        m_editorHost->restoreSettings(*VantrelIniPropStorage);
        // The figures preference is part of what the first launch runs.
        applyFiguresPreference();
        VantrelIniPropStorageRestoreProperties();
    });
    VantrelIniPropStorage->setOnSaveProperties([this] {
        VantrelIniPropStorageSaveProperties();
        m_editorHost->saveSettings(*VantrelIniPropStorage);
    });
}

bool TMainForm::sendEditorQuery(const QByteArray& code, const EditorQueryCallback& callback)
{
    const bool sent = m_session->query(code, [this, callback](const QByteArray& text, bool ok) {
        m_editorAsking = false;
        callback(text, ok);
    });
    m_editorAsking = sent;
    return sent;
}

void TMainForm::sendHeldEditorQuery()
{
    if (m_heldEditorQueries.empty() || m_editorAsking)
        return;
    HeldEditorQuery& next = m_heldEditorQueries.front();
    // Octave's folder changed meanwhile to one where the question would run a file of it.
    if (!m_session->shadowingFiles(next.code).isEmpty()) {
        const HeldEditorQuery dropped = std::move(next);
        m_heldEditorQueries.pop_front();
        dropped.callback({}, false);
        return;
    }
    if (sendEditorQuery(next.code, next.callback))
        m_heldEditorQueries.pop_front();
}

QStringList TMainForm::editorEnvironment() const
{
    return figuresChoice(m_editorHost->octaveEnvironment(program_path::path()));
}

QStringList TMainForm::figuresChoice(const QStringList& environment) const
{
    return figure_toolkit::withChoice(environment, m_editorHost->preferences().qtFigures
                                                       ? figure_toolkit::Toolkit::Qt
                                                       : figure_toolkit::Toolkit::Fltk);
}

void TMainForm::applyFiguresPreference()
{
    m_session->setExtraEnvironment(figuresChoice(m_session->extraEnvironment()));
}

bool TMainForm::openInEditor(const QString& path, int line, int column)
{
    return m_editorHost->openFile(path, line, column);
}

bool TMainForm::editorsAllowClose()
{
    return m_editorHost->allowClose();
}

void TMainForm::MenuEditPrefsClick()
{
    PreferencesDialog* dialog = m_editorHost->showPreferences();
    // A new figures choice is for the next start of Octave.
    connect(dialog, &QDialog::accepted, this, [this] { applyFiguresPreference(); });
}
