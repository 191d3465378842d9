#pragma once

#include <functional>
#include <optional>
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <utility>
#include <vector>

// The settings file in the INI dialect we read and write, held as bytes so that a file written by
// one run comes back unchanged in the next. Every line that no setter touched (comments, empty
// lines, unknown sections and keys, lines that are no entry at all) is written back byte for byte,
// its indentation and line end included; what the program sets, and the header of a section it
// sets something in, is written in the dialect.
//
// Consecutive numbered keys (Item0, Item1, ... as a history is written) are held as one run of
// values rather than a line each, which a history of 100,000 entries needs to be read and written
// without a key or a lookup per entry; what the accessors show is the same either way.
class IniDocument {
public:
    using KeyValue = std::pair<QByteArray, QByteArray>;
    using ListEntry = std::pair<qint64, QByteArray>; // index, value

    // A UTF-8 byte-order mark before the first text (Notepad writes one) is not part of the
    // first line, and it is not written back.
    static IniDocument parse(const QByteArray& text);
    // The value that parse(text).value(section, key) gives for a key that is not numbered,
    // without building the document: a quick look at one setting of a file that can hold a long
    // history.
    static std::optional<QByteArray> peek(QByteArrayView text, const QByteArray& section,
                                          const QByteArray& key);
    // Lines of our own end with CR LF; a new section follows one empty line.
    QByteArray serialize() const;
    bool hasSection(const QByteArray& section) const;
    QList<QByteArray> sectionNames() const;
    // The first section of that name, the first key of that name; nullopt when either is missing.
    std::optional<QByteArray> value(const QByteArray& section, const QByteArray& key) const;
    // Key/value pairs of the first section of that name, in file order, duplicates included.
    QList<KeyValue> entries(const QByteArray& section) const;

    // An empty value removes the key; an existing key keeps its place and spelling; a new key goes
    // to the end of its section, a new section to the end of the file.
    void setValue(const QByteArray& section, const QByteArray& key, const QByteArray& value);
    // Same as setValue for each pair in order, in one pass over the section.
    void setValues(const QByteArray& section, const QList<KeyValue>& values);
    void removeKeys(const QByteArray& section, const std::function<bool(const QByteArray&)>& drop);

    // A numbered list such as Item0, Item1, ... kept in one section. A long history is held by
    // the window that shows it, so the document gives its values away and keeps only their places,
    // which writeList fills again.
    //
    // Takes the first occurrence of each index out of the section and returns them in file order;
    // later duplicates stay ordinary entries. Taken entries are invisible to value() and entries()
    // until writeList gives them values again.
    std::vector<ListEntry> takeList(const QByteArray& section, const QByteArray& prefix);
    // The result of setValue(prefix + i, values[i]) for every i in order, followed by removing
    // every prefix + k with k >= values.size(), without a lookup per key.
    void writeList(const QByteArray& section, const QByteArray& prefix,
                   const QList<QByteArray>& values);
    // The same with each text as its UTF-8 bytes, which are made only when the file is written:
    // straight into the file's buffer, without a small allocation per entry.
    void writeList(const QByteArray& section, const QByteArray& prefix, const QStringList& texts);
    // The index of a key written as prefix + decimal index (any case, no leading zeros), else -1,
    // so "Item01" is not taken for Item1.
    static qint64 listIndex(const QByteArray& key, const QByteArray& prefix);

    // Names compare with A-Z folded to a-z and nothing else, so bytes above 127 never match
    // loosely.
    static bool sameName(const QByteArray& a, const QByteArray& b);
    static QByteArray foldCase(const QByteArray& name);
    // Strips every byte from space downwards at both ends (not only what isspace() knows).
    static QByteArray trimmed(const QByteArray& text);

private:
    struct Line {
        enum class Kind { Entry, Comment, Blank, ListRun };
        Kind kind = Kind::Entry;
        QByteArray key;   // an entry's key; for a run, its prefix as spelled in the file
        QByteArray value; // an entry's value; a comment's whole text
        // A run stands for the list entries first .. first + count - 1; values holds their texts
        // after writeList (an empty one is left out on disk) and nothing after takeList.
        qint64 first = 0;
        qint64 count = 0;
        std::vector<QByteArray> values;
        // In place of values after a writeList of texts.
        QStringList texts;
        // The line's bytes in m_source while nothing changed it; -1 once something did.
        qsizetype rawFrom = -1;
        qsizetype rawTo = -1;
    };
    struct Section {
        QByteArray name;
        std::vector<Line> lines;
        // The header's bytes in m_source while nothing was set in the section; -1 after.
        qsizetype rawFrom = -1;
        qsizetype rawTo = -1;
        bool added = false;
    };

    template <class List>
    void writeListOf(const QByteArray& section, const QByteArray& prefix, const List& values);
    // Every first occurrence of the list in a run; the values handed out (keep) or dropped.
    static std::vector<ListEntry> takeListFrom(Section& section, const QByteArray& prefix,
                                               bool keep);
    // A run of texts as bytes, for the rare uses other than writing the file.
    static void materialize(Line& run);
    static qsizetype runSize(const Line& run);
    static QByteArray runValue(const Line& run, qsizetype at);

    Section* findSection(const QByteArray& name);
    const Section* findSection(const QByteArray& name) const;
    static std::vector<Line> takeTrailingBlanks(Section& section);
    void writeLine(char*& out, const Line& line) const;
    static void writeValue(char*& out, const QByteArray& value);

    QByteArray m_source;          // the text parsed, for the lines kept as they stood
    std::vector<Line> m_preamble; // lines before the first section header
    std::vector<Section> m_sections;
};
