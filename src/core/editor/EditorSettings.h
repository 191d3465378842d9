#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TIniPropStorage;

// What Edit -> Preferences sets, kept in the settings file's [Editor] section.
struct EditorPreferences {
    enum class Layout { Beside, Below, Window };

    bool externalEditor = false;
    // Program and arguments as one line, split like a shell would split it but never given to
    // one; the file's path is added as the last argument.
    QString externalCommand;
    // Empty family or a size of 0 keep the console's own font.
    QString consoleFontFamily;
    int consoleFontSize = 0;
    // The same for the scripts' font, over the system's fixed-pitch font.
    QString editorFontFamily;
    int editorFontSize = 0;
    bool darkTheme = false;
    // Below: the console keeps the width Octave formats its output to.
    Layout layout = Layout::Below;
    // Figures drawn by Qt (Octave's `octave`: zoom, pan, rotate) instead of FLTK (octave-cli,
    // the quicker start); "Figures=qt" or "fltk", read by the first stage too.
    bool qtFigures = false;
    // Share of the console in the console/editor splitter, per thousand; 0 for "not set yet".
    int splitPermille = 0;

    static EditorPreferences read(TIniPropStorage& store);
    void write(TIniPropStorage& store) const;

    // The external editor's program and arguments for a file; empty when the command is empty.
    QStringList externalArguments(const QString& file) const;

    friend bool operator==(const EditorPreferences&, const EditorPreferences&) = default;
};

// The open scripts and where their cursors were, kept in the [Editor.Files] section.
struct EditorSession {
    struct File {
        QString path;
        int line = 0; // 0-based, as the editor counts
        int column = 0;
        // A copy of unsaved text nobody was asked about (the session ended by a signal); the
        // path is empty for a script that never had a file.
        QString recovery;
        friend bool operator==(const File&, const File&) = default;
    };
    QList<File> files;
    int current = -1;

    static EditorSession read(TIniPropStorage& store);
    // Writes the list and removes the entries of a longer list written before.
    void write(TIniPropStorage& store) const;

    friend bool operator==(const EditorSession&, const EditorSession&) = default;
};
