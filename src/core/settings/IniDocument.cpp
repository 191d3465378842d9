#include "settings/IniDocument.h"

#include <QHash>

namespace {

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

bool isQuoted(const QByteArray& v)
{
    return v.size() >= 2 && isQuote(v.front()) && v.front() == v.back();
}

// A line break inside a key or value would start a new line on disk and could forge entries or
// whole sections, so it is flattened to a blank before it is stored.
QByteArray withoutLineBreaks(QByteArray text)
{
    for (char& c : text) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return text;
}

} // namespace

QByteArray IniDocument::trimmed(const QByteArray& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.mid(begin, end - begin);
}

QByteArray IniDocument::foldCase(const QByteArray& name)
{
    QByteArray folded = name;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

bool IniDocument::sameName(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

IniDocument IniDocument::parse(const QByteArray& text)
{
    IniDocument doc;
    std::vector<Line>* target = &doc.m_preamble;
    qsizetype pos = 0;
    const qsizetype size = text.size();
    while (pos < size) {
        qsizetype end = pos;
        while (end < size && text[end] != '\r' && text[end] != '\n')
            ++end;
        const QByteArray line = trimmed(text.mid(pos, end - pos));
        pos = end;
        if (pos < size) {
            const bool crlf = text[pos] == '\r' && pos + 1 < size && text[pos + 1] == '\n';
            pos += crlf ? 2 : 1;
        }

        if (line.isEmpty())
            continue;
        if (line.front() == ';') {
            target->push_back(Line{true, {}, line});
            continue;
        }
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            doc.m_sections.push_back(Section{line.mid(1, line.size() - 2), {}});
            target = &doc.m_sections.back().lines;
            continue;
        }
        Line entry;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) {
            entry.value = line;
        } else {
            entry.key = trimmed(line.left(eq));
            entry.value = trimmed(line.mid(eq + 1));
        }
        if (isQuoted(entry.value))
            entry.value = entry.value.mid(1, entry.value.size() - 2);
        target->push_back(std::move(entry));
    }
    return doc;
}

void IniDocument::writeLine(QByteArray& out, const Line& line)
{
    if (line.comment) {
        out += line.value;
    } else {
        out += line.key;
        out += '=';
        // A value that itself looks quoted would lose its quotes on the next read (an Octave
        // command such as 'a' == 'b' would come back broken); an extra pair keeps it whole, and
        // any reader of this dialect strips exactly that pair.
        if (isQuoted(trimmed(line.value))) {
            out += '"';
            out += line.value;
            out += '"';
        } else {
            out += line.value;
        }
    }
    out += "\r\n";
}

QByteArray IniDocument::serialize() const
{
    QByteArray out;
    for (const Line& line : m_preamble)
        writeLine(out, line);
    bool first = m_preamble.empty();
    for (const Section& section : m_sections) {
        if (!first)
            out += "\r\n";
        first = false;
        out += '[';
        out += section.name;
        out += "]\r\n";
        for (const Line& line : section.lines)
            writeLine(out, line);
    }
    return out;
}

IniDocument::Section* IniDocument::findSection(const QByteArray& name)
{
    for (Section& section : m_sections) {
        if (sameName(section.name, name))
            return &section;
    }
    return nullptr;
}

const IniDocument::Section* IniDocument::findSection(const QByteArray& name) const
{
    for (const Section& section : m_sections) {
        if (sameName(section.name, name))
            return &section;
    }
    return nullptr;
}

bool IniDocument::hasSection(const QByteArray& section) const
{
    return findSection(section) != nullptr;
}

QList<QByteArray> IniDocument::sectionNames() const
{
    QList<QByteArray> names;
    for (const Section& section : m_sections)
        names.append(section.name);
    return names;
}

std::optional<QByteArray> IniDocument::value(const QByteArray& section, const QByteArray& key) const
{
    const Section* s = findSection(section);
    if (!s)
        return std::nullopt;
    for (const Line& line : s->lines) {
        if (!line.comment && sameName(line.key, key))
            return line.value;
    }
    return std::nullopt;
}

QList<IniDocument::KeyValue> IniDocument::entries(const QByteArray& section) const
{
    QList<KeyValue> result;
    if (const Section* s = findSection(section)) {
        for (const Line& line : s->lines) {
            if (!line.comment)
                result.append({line.key, line.value});
        }
    }
    return result;
}

void IniDocument::setValue(const QByteArray& section, const QByteArray& key,
                           const QByteArray& value)
{
    setValues(section, {{key, value}});
}

void IniDocument::setValues(const QByteArray& section, const QList<KeyValue>& values)
{
    const QByteArray sectionName = withoutLineBreaks(section);
    Section* s = findSection(sectionName);
    if (!s) {
        bool anyValue = false;
        for (const KeyValue& kv : values)
            anyValue = anyValue || !kv.second.isEmpty();
        if (!anyValue)
            return;
        m_sections.push_back(Section{sectionName, {}});
        s = &m_sections.back();
    }

    // Live lines of each key, first occurrence first; a removal takes every duplicate so that a
    // second copy further down cannot surface as the value afterwards.
    QHash<QByteArray, QList<qsizetype>> index;
    for (qsizetype i = 0; i < static_cast<qsizetype>(s->lines.size()); ++i) {
        if (!s->lines[i].comment)
            index[foldCase(s->lines[i].key)].append(i);
    }
    std::vector<bool> removed(s->lines.size(), false);
    bool anyRemoved = false;

    for (const KeyValue& kv : values) {
        const QByteArray key = withoutLineBreaks(kv.first);
        const QByteArray folded = foldCase(key);
        auto it = index.find(folded);
        if (kv.second.isEmpty()) {
            if (it != index.end()) {
                for (qsizetype i : *it)
                    removed[i] = true;
                anyRemoved = true;
                index.erase(it);
            }
        } else if (it != index.end()) {
            s->lines[it->front()].value = withoutLineBreaks(kv.second);
        } else {
            s->lines.push_back(Line{false, key, withoutLineBreaks(kv.second)});
            removed.push_back(false);
            index[folded].append(static_cast<qsizetype>(s->lines.size()) - 1);
        }
    }

    if (anyRemoved) {
        std::vector<Line> kept;
        kept.reserve(s->lines.size());
        for (qsizetype i = 0; i < static_cast<qsizetype>(s->lines.size()); ++i) {
            if (!removed[i])
                kept.push_back(std::move(s->lines[i]));
        }
        s->lines = std::move(kept);
    }
}

void IniDocument::removeKeys(const QByteArray& section,
                             const std::function<bool(const QByteArray&)>& drop)
{
    Section* s = findSection(section);
    if (!s)
        return;
    std::erase_if(s->lines, [&](const Line& line) { return !line.comment && drop(line.key); });
}
