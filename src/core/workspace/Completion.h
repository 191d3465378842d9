#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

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

// Octave's earlier answers, for a list at once while the same question is asked again. Keyed by
// the word asked about; an answer for a shorter word that the new one extends serves it filtered,
// as long as the new part adds no "." (fields are another question). Holds the newest few only.
class AnswerCache {
public:
    explicit AnswerCache(int capacity = 64) : m_capacity(std::max(1, capacity)) {}

    void store(const QString& word, const QStringList& fromOctave);
    // What Octave is likely to answer for word now; nothing when no earlier answer covers it.
    std::optional<QStringList> lookup(const QString& word) const;
    void clear() { m_entries.clear(); }
    int size() const { return int(m_entries.size()); }
    int capacity() const { return m_capacity; }

private:
    int m_capacity;
    std::vector<std::pair<QString, QStringList>> m_entries; // the newest last
};

} // namespace completion
