/*
 * Decides what Tab completes at the prompt and builds the lists of candidates. wordBefore sorts
 * the text before the cursor into an Octave word, a path or nothing; query turns a word into code
 * for Octave, parseMatches reads the answer, and fileCandidates looks the word up on disk. merge
 * joins both lists, and commonPrefix finds how far they agree. The functions keep no state between
 * calls; AnswerCache alone remembers earlier answers and narrows them to a longer word.
 */
#include "workspace/Completion.h"

#include "octave/OctaveCommandLine.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

// The dot counts as well, so s.na is one word and Octave is asked about the field together with
// its struct.
bool isIdentifierChar(QChar c)
{
    // Octave's own names are ASCII, but struct fields may be anything a string can hold.
    return c == QLatin1Char('_') || c == QLatin1Char('.') || c.isLetterOrNumber();
}

// Characters that end a path word: Octave's operators, brackets and separators. A minus, a tilde
// and a dot belong to file names far more often than to arithmetic next to a slash.
bool breaksPath(QChar c)
{
    static const QString breaks = QStringLiteral(",;()[]{}=<>&|!@^*+'\"`");
    return c.isSpace() || breaks.contains(c);
}

// Where the string literal that the cursor stands in starts, -1 when the cursor is outside any;
// -2 when it stands in a comment.
qsizetype openString(const QString& line)
{
    // start doubles as the state of the scan: from 0 up, i is inside the string that opened there.
    qsizetype start = -1;
    QChar quote;
    QChar previous; // last character outside strings that was not a blank
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (start >= 0) {
            // Only double-quoted strings have backslash escapes; skipping the next character keeps
            // \" from closing the string.
            if (quote == QLatin1Char('"') && c == QLatin1Char('\\')) {
                ++i;
            } else if (c == quote) {
                // A doubled quote is the quote itself.
                if (i + 1 < line.size() && line[i + 1] == quote) {
                    ++i;
                } else {
                    start = -1;
                    previous = c;
                }
            }
            continue;
        }
        if (c == QLatin1Char('%') || c == QLatin1Char('#'))
            return -2;
        if (c == QLatin1Char('"')) {
            start = i;
            quote = c;
        } else if (c == QLatin1Char('\'')) {
            // After a value a quote transposes it.
            const bool transpose = !previous.isNull() &&
                                   (isIdentifierChar(previous) || previous == QLatin1Char(')') ||
                                    previous == QLatin1Char(']') || previous == QLatin1Char('}') ||
                                    previous == QLatin1Char('\'')) &&
                                   (i > 0 && !line[i - 1].isSpace());
            // previous survives blanks, so the blank itself has to be tested: x' transposes, but
            // in disp 'a the quote opens a string although previous is p.
            if (transpose) {
                // Remembering the quote lets a second one right after it, as in x'', count as a
                // transpose too.
                previous = c;
            } else {
                start = i;
                quote = c;
            }
        } else if (!c.isSpace()) {
            previous = c;
        }
    }
    return start;
}

} // namespace

namespace completion {

Word wordBefore(const QString& before)
{
    // Strings and comments are settled first, since blanks and brackets inside a quoted file name
    // would otherwise cut the word short.
    const qsizetype string = openString(before);
    if (string == -2)
        return {};
    if (string >= 0) {
        // The opening quote stays out of the word, so candidates replace just the text after it;
        // blanks inside belong to the name.
        const QString inside = before.mid(string + 1);
        if (inside.isEmpty())
            return {};
        return {Source::Files, inside};
    }
    qsizetype pathStart = before.size();
    while (pathStart > 0 && !breaksPath(before[pathStart - 1]))
        --pathStart;
    // The wide scan counts only if it found a path. For a-b it takes all three characters, sees no
    // slash, and the narrower scan below gives b.
    const QString path = before.mid(pathStart);
    if (path.contains(QLatin1Char('/')) || path.startsWith(QLatin1Char('~'))
#ifdef Q_OS_WIN
        || path.contains(QLatin1Char('\\'))
#endif
    )
        return {Source::Files, path};
    qsizetype start = before.size();
    while (start > 0 && isIdentifierChar(before[start - 1]))
        --start;
    const QString word = before.mid(start);
    if (word.isEmpty())
        return {};
    return {Source::Octave, word};
}

QByteArray query(const QString& word)
{
    // A handle, so that a variable named builtin is passed by.
    return "(@builtin) (\"completion_matches\", " + octave_cmd::quoteForOctave(word).toUtf8() + ")";
}

QStringList parseMatches(QByteArrayView text)
{
    QStringList out;
    QSet<QString> seen;
    // split copies the lines into a list that lives as long as the loop, so the views into it stay
    // valid.
    for (QByteArrayView line : QByteArrayView(text).toByteArray().split('\n')) {
        // The CR goes before the test for an empty line, so that a line holding nothing else is
        // dropped too.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const QString candidate = QString::fromUtf8(line);
        if (!seen.contains(candidate)) {
            seen.insert(candidate);
            out << candidate;
        }
    }
    return out;
}

QStringList fileCandidates(const QString& directory, const QString& word)
{
    qsizetype cut = word.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    cut = std::max(cut, word.lastIndexOf(QLatin1Char('\\')));
#endif
    // The folder keeps its separator: sub/fi has cut 3 and splits into sub/ and fi. Without a
    // separator cut is -1, which leaves the folder empty and the whole word as the name.
    const QString folderPart = word.left(cut + 1);
    const QString namePart = word.mid(cut + 1);
    // folder is what gets opened, folderPart what the user typed: ~/do is looked up in the home
    // folder, yet its candidates still begin with ~/.
    QString folder = folderPart;
    if (folder.startsWith(QLatin1Char('~')) &&
        (folder.size() == 1 || folder[1] == QLatin1Char('/')))
        folder = QDir::homePath() + folder.mid(1);
    else if (!folderPart.isEmpty() && folderPart.startsWith(QLatin1Char('~')))
        return {}; // ~user: the word names another user's home, which is not ours to guess
    // A relative path counts from Octave's directory, not this process's, so without one there is
    // nothing to list.
    if (QDir::isRelativePath(folder)) {
        if (directory.isEmpty())
            return {};
        folder = QDir(directory).filePath(folder);
    }
    const QDir dir(folder);
    if (!dir.exists())
        return {};
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot;
    if (namePart.startsWith(QLatin1Char('.')))
        filters |= QDir::Hidden;
    const QFileInfoList entries = dir.entryInfoList(filters, QDir::Name);
    QStringList out;
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (!name.startsWith(namePart))
            continue;
        // Candidates replace the whole word, so the typed folder goes back in front.
        out << folderPart + name + (entry.isDir() ? QStringLiteral("/") : QString());
    }
    return out;
}

QStringList merge(const QStringList& fromOctave, const QStringList& files)
{
    QStringList out = fromOctave;
    // Only repeats between the two lists are dropped; the file names are not compared with each
    // other.
    const QSet<QString> seen(fromOctave.begin(), fromOctave.end());
    for (const QString& f : files) {
        if (!seen.contains(f))
            out << f;
    }
    return out;
}

QString commonPrefix(const QStringList& candidates)
{
    if (candidates.isEmpty())
        return {};
    // The prefix can only shrink: plot, plot3 and plus leave plot, plot, then pl.
    QString prefix = candidates.constFirst();
    for (const QString& c : candidates) {
        qsizetype n = 0;
        const qsizetype limit = std::min(prefix.size(), c.size());
        while (n < limit && prefix[n] == c[n])
            ++n;
        // Never end between the two halves of a surrogate pair.
        if (n > 0 && n < prefix.size() && prefix[n - 1].isHighSurrogate())
            --n;
        prefix.truncate(n);
        if (prefix.isEmpty())
            break;
    }
    return prefix;
}

QStringList startingWith(const QStringList& candidates, const QString& prefix)
{
    QStringList out;
    for (const QString& c : candidates) {
        if (c.startsWith(prefix))
            out << c;
    }
    return out;
}

void AnswerCache::store(const QString& word, const QStringList& fromOctave)
{
    // Removing the old answer first keeps one entry a word and moves a repeated word to the newest
    // end.
    std::erase_if(m_entries, [&word](const auto& entry) { return entry.first == word; });
    m_entries.emplace_back(word, fromOctave);
    // The oldest entries stand in front and go first; lookup does not renew an entry's age.
    if (int(m_entries.size()) > m_capacity)
        m_entries.erase(m_entries.begin(), m_entries.end() - m_capacity);
}

std::optional<QStringList> AnswerCache::lookup(const QString& word) const
{
    // An exact match returns at once; otherwise the longest stored beginning wins, as its list is
    // the narrowest. With pl and plo stored, plot is served from plo. An entry s cannot serve s.a,
    // but s. can.
    const std::pair<QString, QStringList>* best = nullptr;
    for (const auto& entry : m_entries) {
        if (entry.first == word)
            return entry.second;
        if (word.startsWith(entry.first) && !word.mid(entry.first.size()).contains(u'.') &&
            (!best || entry.first.size() > best->first.size()))
            best = &entry;
    }
    if (!best)
        return std::nullopt;
    return startingWith(best->second, word);
}

} // namespace completion
