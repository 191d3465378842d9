#pragma once

#include <functional>
#include <optional>
#include <QByteArray>
#include <QList>
#include <utility>
#include <vector>

// The settings file in the INI dialect we read and write, held as bytes so that a file written by
// one run comes back unchanged in the next; unknown sections and comments ride along.
class IniDocument {
public:
    using KeyValue = std::pair<QByteArray, QByteArray>;

    static IniDocument parse(const QByteArray& text);
    // Every line ends with CR LF; one empty line between sections, none after the last.
    QByteArray serialize() const;

    bool isEmpty() const { return m_preamble.empty() && m_sections.empty(); }
    bool hasSection(const QByteArray& section) const;
    QList<QByteArray> sectionNames() const;
    // The first section of that name, the first key of that name; nullopt when either is missing.
    std::optional<QByteArray> value(const QByteArray& section, const QByteArray& key) const;
    // Key/value pairs of the first section of that name, in file order, duplicates included.
    QList<KeyValue> entries(const QByteArray& section) const;

    // An empty value removes the key; an existing key keeps its place and spelling; a new key goes
    // to the end of its section, a new section to the end of the file.
    void setValue(const QByteArray& section, const QByteArray& key, const QByteArray& value);
    // Same as setValue for each pair in order, in one pass over the section (long histories).
    void setValues(const QByteArray& section, const QList<KeyValue>& values);
    void removeKeys(const QByteArray& section, const std::function<bool(const QByteArray&)>& drop);

    // Names compare with A-Z folded to a-z and nothing else, so bytes above 127 never match
    // loosely.
    static bool sameName(const QByteArray& a, const QByteArray& b);
    static QByteArray foldCase(const QByteArray& name);
    // Strips every byte from space downwards at both ends (not only what isspace() knows).
    static QByteArray trimmed(const QByteArray& text);

private:
    struct Line {
        bool comment = false;
        QByteArray key;
        QByteArray value; // whole text for a comment
    };
    struct Section {
        QByteArray name;
        std::vector<Line> lines;
    };

    Section* findSection(const QByteArray& name);
    const Section* findSection(const QByteArray& name) const;
    static void writeLine(QByteArray& out, const Line& line);

    std::vector<Line> m_preamble; // lines before the first section header
    std::vector<Section> m_sections;
};
