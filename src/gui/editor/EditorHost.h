#pragma once

#include "editor/EditorSettings.h"
#include "editor/ErrorLocation.h"

#include <functional>
#include <QByteArray>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

class ConsoleLinks;
class EditServer;
class EditorPane;
class IDialogs;
class PreferencesDialog;
class QBoxLayout;
class QSplitter;
class QTimer;
class QWidget;
class ScriptEditor;
class TCmdBox;
class TIniPropStorage;

// Everything the window does with scripts: where the editor pane sits (beside or below the
// console, or in a window of its own), the socket for `edit` at Octave's prompt, the links in
// the console's error output, the external editor, and the preferences with their settings.
// The window gives it its ways to reach Octave as callbacks.
class EditorHost : public QObject {
    Q_OBJECT

public:
    using EnterLines = std::function<void(const QByteArrayList& lines)>;
    using QueryCallback = std::function<void(const QByteArray& text, bool ok)>;
    using Query = std::function<bool(const QByteArray& code, QueryCallback callback)>;
    using Directory = std::function<QString()>;

    // server: an `edit` socket that listens already, taken over; null makes one.
    EditorHost(QWidget* window, TCmdBox* console, IDialogs* dialogs, EditServer* server = nullptr);
    ~EditorHost() override;

    // Puts the console and the editor into one splitter where the console was in row.
    void install(QBoxLayout* row);
    void setEnterLines(EnterLines enterLines) { m_enterLines = std::move(enterLines); }
    // A hidden question for Octave. False: it cannot go now (Octave is busy). True: it went or
    // waits for its turn, or the query told the user itself why it will not go, and then
    // callback never comes.
    void setQuery(Query query) { m_query = std::move(query); }
    void setDirectory(Directory directory);
    // Names of the workspace's variables for completion, when the window has them anyway.
    void setVariableNames(const QStringList& names) { m_variables = names; }

    EditorPane* pane() const { return m_pane; }
    EditServer* server() const { return m_server; }
    ConsoleLinks* links() const { return m_links; }
    QSplitter* splitter() const { return m_split; }
    // The editor's own window, made when the layout asks for one.
    QWidget* editorWindow() const { return m_window; }
    // EDITOR and the socket's name for Octave's environment, as "NAME=value".
    QStringList octaveEnvironment(const QString& exePath) const;

    // Opens a file the way the preferences say: in the built-in editor (shown and raised) or
    // in the external one. line and column are 1-based; 0 for none.
    bool openFile(const QString& path, int line = 0, int column = 0);
    // Opens a place named in an error message; a function name is looked up first.
    void openLocation(const ErrorLocation& location);
    // Starts the external editor on a file: a program of its own, in a session of its own, so
    // neither Octave's interrupt nor the window's end reaches it.
    bool startExternal(const QString& path);
    bool allowClose();
    // Shows the editor (when it holds a script) and gives the current script the keyboard.
    void focusEditor();
    // A program stopped at file's line: the script opens there with the arrow in its margin,
    // the only one. An empty file (or one that is gone) only takes the arrow away.
    void showStop(const QString& file, int line);
    // The current script's name as its tab shows it, for the window's title; empty with no tab.
    QString currentName() const;

    const EditorPreferences& preferences() const { return m_prefs; }
    void applyPreferences(const EditorPreferences& preferences);
    // Opens the preferences dialog (without blocking); OK applies what it shows.
    PreferencesDialog* showPreferences();

    // Also takes back the unsaved text of windows that were killed, and from then on copies
    // unsaved text every few seconds (kRecoveryCopyMs) while it changes.
    void restoreSettings(TIniPropStorage& store);
    void saveSettings(TIniPropStorage& store);
    static constexpr int kRecoveryCopyMs = 3000;
    QString recoveryFolder() const { return m_recoveryFolder; }

private:
    void showPane();
    void placePane();
    void openRequested(const QString& file);
    void openResolved(const QString& path, const ErrorLocation& location);
    // Completion in a script: keywords and names known already at once, Octave's names for the
    // word's first three characters when its answer comes, file names inside quotes.
    void complete(ScriptEditor* editor);
    QStringList knownCandidates(const QString& word) const;

    QWidget* m_host;
    TCmdBox* m_console;
    IDialogs* m_dialogs;
    QPointer<EditorPane> m_pane;
    // The pane shows (it holds scripts, or was asked for).
    bool m_paneWanted = false;
    // The user has just answered "Save changes?" for every script.
    bool m_closeApproved = false;
    // Beside the settings file; known once the settings were read.
    QString m_recoveryFolder;
    QTimer* m_copyTimer = nullptr;
    QSplitter* m_split = nullptr;
    QWidget* m_window = nullptr;
    EditServer* m_server = nullptr;
    ConsoleLinks* m_links = nullptr;
    QPointer<PreferencesDialog> m_prefsDialog;
    EditorPreferences m_prefs;
    QFont m_consoleDefaultFont;
    EnterLines m_enterLines;
    Query m_query;
    Directory m_directory;
    QStringList m_variables;
    // Octave's answer for the first three characters of the word being typed, and every name
    // Octave has given (functions stay, for when it is busy).
    QString m_askedPrefix;
    QStringList m_prefixAnswer;
    QSet<QString> m_octaveNames;
    bool m_asking = false;
    int m_retries = 0;
};
