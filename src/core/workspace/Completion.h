#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// Tab completion at the console's prompt, without widgets: which word the cursor ends, the hidden
// query that asks Octave for it, the reading of Octave's answer, file names, and the common prefix.
namespace completion {

enum class Source {
    None,   // nothing to complete here (an empty word, a comment): Tab types itself
    Octave, // variables, functions, struct fields: Octave's completion_matches, plus file names
    Files,  // a path, or the text of a quoted string: file names only
};

struct Word {
    Source source = Source::None;
    QString text; // what the candidates replace: the end of the text before the cursor
};

// The word that ends at the cursor of a command line; `before` is the line up to the cursor.
Word wordBefore(const QString& before);

// Code for the primary prompt: prints one candidate per line, assigns nothing (not even `ans`),
// and reaches the built-in even when the user has a variable of the same name.
QByteArray query(const QString& word);

// Octave's answer, one candidate per line: empty lines dropped, repeats dropped, order kept.
QStringList parseMatches(QByteArrayView text);

// Names in the folder that `word` points into (relative to `directory`, Octave's current one) and
// that begin with it, as the word would read with them: "sub/" + "file.m". Folders end in "/".
// Hidden entries only when the name part of the word begins with a dot.
QStringList fileCandidates(const QString& directory, const QString& word);

// Octave's candidates first, then the file names that are not among them.
QStringList merge(const QStringList& fromOctave, const QStringList& files);

// The longest text every candidate begins with; empty for no candidates.
QString commonPrefix(const QStringList& candidates);

// The candidates that begin with prefix, in their order.
QStringList startingWith(const QStringList& candidates, const QString& prefix);

} // namespace completion
