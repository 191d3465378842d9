#pragma once

#include "history/HistoryEntries.h"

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
    // The same, except that the body of the first section named `deferred` is only found, not
    // read: value() and entries() see it empty and serialize() writes it as it stood, until
    // adoptDeferred() gives it the lines that parseDeferred() read from deferredRange(). Meant
    // for a long history read on another thread while the rest of the settings are used.
    static IniDocument parse(const QByteArray& text, const QByteArray& deferred);
    bool deferredRange(const QByteArray& section, qsizetype* from, qsizetype* to) const;
    // The text parsed (shared, not copied), for parseDeferred().
    const QByteArray& source() const;
    // The section of text[from, to) as a document of its own; it touches no other document, so
    // it may run on another thread.
    static IniDocument parseDeferred(const QByteArray& text, qsizetype from, qsizetype to);
    void adoptDeferred(const QByteArray& section, IniDocument&& part);
    // The value that parse(text).value(section, key) gives for a key that is not numbered,
    // without building the document: a quick look at one setting of a file that can hold a long
    // history.
    static std::optional<QByteArray> peek(QByteArrayView text, const QByteArray& section,
                                          const QByteArray& key);
    // Lines of our own end with CR LF; a new section follows one empty line.
    QByteArray serialize() const;
    // The same text handed to sink in pieces of about chunk bytes, in order, without ever being
    // whole in memory; false as soon as sink returns false.
    using Sink = std::function<bool(QByteArrayView piece)>;
    bool serialize(const Sink& sink, qsizetype chunk = 256 * 1024) const;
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
    // The same, each value given to visit (valid during the call) instead of being returned: a
    // parsed list is never copied into an allocation per entry.
    using ListVisitor = std::function<void(qint64 index, QByteArrayView value)>;
    void takeList(const QByteArray& section, const QByteArray& prefix, const ListVisitor& visit);
    // What takeList would give, in the same order, leaving the document as it is.
    void visitList(const QByteArray& section, const QByteArray& prefix,
                   const ListVisitor& visit) const;
    // The result of setValue(prefix + i, values[i]) for every i in order, followed by removing
    // every prefix + k with k >= values.size(), without a lookup per key.
    void writeList(const QByteArray& section, const QByteArray& prefix,
                   const QList<QByteArray>& values);
    // The same with the entries read from the list itself when the file is written, straight
    // into the file's buffer: the document keeps a pointer to it, which must stay valid and
    // unchanged until releaseLists().
    void writeList(const QByteArray& section, const QByteArray& prefix,
                   const HistoryEntries* entries);
    // Lists written from entries let go of them, keeping their places, as takeList leaves them.
    void releaseLists();
    // Lets go of the bytes of the text parsed that no line stands for any longer (a list taken
    // out of it): the document then holds little more than the settings besides the list.
    void compact();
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
        // A run stands for the list entries first .. first + count - 1, their values held in one
        // of three ways (an empty one is left out on disk): as parsed, where each stands in
        // m_source (spans); after writeList of entries, in that list (list); else as bytes of
        // their own (values), which holds nothing after takeList.
        qint64 first = 0;
        qint64 count = 0;
        std::vector<QByteArray> values;
        struct Span {
            quint32 from; // from rawFrom
            quint32 size;
        };
        std::vector<Span> spans;
        const HistoryEntries* list = nullptr;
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
        // A body not read yet: the section's bytes in m_source, header included; -1 after.
        qsizetype deferredFrom = -1;
        qsizetype deferredTo = -1;
    };

    static IniDocument parseRange(const QByteArray& text, qsizetype from, qsizetype to,
                                  const QByteArray& deferred);
    template <class List>
    void writeListOf(const QByteArray& section, const QByteArray& prefix, const List& values);
    // Calls visit for every first occurrence of the list in the section, in file order; returns
    // the places of the entries (not in runs) among them.
    std::vector<qsizetype> visitFirsts(const Section& section, const QByteArray& prefix,
                                       const ListVisitor* visit) const;
    // Every first occurrence of the list in a run; each value given to visit, then dropped.
    void takeListFrom(Section& section, const QByteArray& prefix, const ListVisitor* visit);
    // A run as bytes of its own, for the rare uses other than reading or writing the file.
    void materialize(Line& run) const;
    static qsizetype runSize(const Line& run);
    QByteArrayView runView(const Line& run, qsizetype at) const;
    QByteArray runValue(const Line& run, qsizetype at) const;

    Section* findSection(const QByteArray& name);
    const Section* findSection(const QByteArray& name) const;
    static std::vector<Line> takeTrailingBlanks(Section& section);
    class Out;
    void writeLine(Out& out, const Line& line) const;
    static void writeValue(char*& out, QByteArrayView value, bool flattenBreaks);

    QByteArray m_source;          // the text parsed, for the lines kept as they stood
    std::vector<Line> m_preamble; // lines before the first section header
    std::vector<Section> m_sections;
};
