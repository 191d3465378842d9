#include "settings/IniDocument.h"

#include <algorithm>
#include <QHash>

namespace {

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

bool isQuoted(QByteArrayView v)
{
    return v.size() >= 2 && isQuote(v.front()) && v.front() == v.back();
}

QByteArrayView trimmedView(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.sliced(begin, end - begin);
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
    const QByteArrayView view = trimmedView(text);
    return view.size() == text.size() ? text : view.toByteArray();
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
    const char* const data = text.constData();
    const qsizetype size = text.size();
    const QByteArrayView bom("\xEF\xBB\xBF");
    bool atStart = true;
    qsizetype pos = 0;
    while (pos < size) {
        qsizetype end = pos;
        while (end < size && data[end] != '\r' && data[end] != '\n')
            ++end;
        QByteArrayView line = trimmedView(QByteArrayView(data + pos, end - pos));
        pos = end;
        if (pos < size) {
            const bool crlf = data[pos] == '\r' && pos + 1 < size && data[pos + 1] == '\n';
            pos += crlf ? 2 : 1;
        }
        // Before the first text, so that what we write (which never starts with one) reads back
        // the same.
        while (atStart && line.startsWith(bom))
            line = trimmedView(line.sliced(bom.size()));

        if (line.isEmpty())
            continue;
        atStart = false;
        if (line.front() == ';') {
            Line comment;
            comment.kind = Line::Kind::Comment;
            comment.value = line.toByteArray();
            target->push_back(std::move(comment));
            continue;
        }
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            doc.m_sections.push_back(Section{line.sliced(1, line.size() - 2).toByteArray(), {}});
            target = &doc.m_sections.back().lines;
            continue;
        }
        Line entry;
        const qsizetype eq = line.indexOf('=');
        QByteArrayView value = line;
        if (eq >= 0) {
            entry.key = trimmedView(line.first(eq)).toByteArray();
            value = trimmedView(line.sliced(eq + 1));
        }
        if (value.size() >= 2 && isQuote(value.front()) && value.front() == value.back())
            value = value.sliced(1, value.size() - 2);
        entry.value = value.toByteArray();
        target->push_back(std::move(entry));
    }
    return doc;
}

void IniDocument::writeValue(QByteArray& out, const QByteArray& value)
{
    out += '=';
    // A value that itself looks quoted would lose its quotes on the next read (an Octave command
    // such as 'a' == 'b' would come back broken); an extra pair keeps it whole, and any reader of
    // this dialect strips exactly that pair.
    if (isQuoted(trimmedView(value))) {
        out += '"';
        out += value;
        out += '"';
    } else {
        out += value;
    }
    out += "\r\n";
}

void IniDocument::writeLine(QByteArray& out, const Line& line)
{
    switch (line.kind) {
    case Line::Kind::Comment:
        out += line.value;
        out += "\r\n";
        break;
    case Line::Kind::Entry:
        out += line.key;
        writeValue(out, line.value);
        break;
    case Line::Kind::ListRun:
        for (size_t i = 0; i < line.values.size(); ++i) {
            if (line.values[i].isEmpty())
                continue;
            out += line.key;
            out += QByteArray::number(line.first + qint64(i));
            writeValue(out, line.values[i]);
        }
        break;
    }
}

QByteArray IniDocument::serialize() const
{
    qsizetype reserve = 0;
    for (const Section& section : m_sections) {
        for (const Line& line : section.lines) {
            reserve += line.key.size() + line.value.size() + 4;
            for (const QByteArray& v : line.values)
                reserve += line.key.size() + v.size() + 16;
        }
    }
    QByteArray out;
    out.reserve(reserve + 64);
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
        if (line.kind == Line::Kind::Entry && sameName(line.key, key))
            return line.value;
        if (line.kind == Line::Kind::ListRun && !line.values.empty()) {
            const qint64 index = listIndex(key, line.key) - line.first;
            if (index >= 0 && index < qint64(line.values.size()) && !line.values[index].isEmpty())
                return line.values[index];
        }
    }
    return std::nullopt;
}

QList<IniDocument::KeyValue> IniDocument::entries(const QByteArray& section) const
{
    QList<KeyValue> result;
    if (const Section* s = findSection(section)) {
        for (const Line& line : s->lines) {
            if (line.kind == Line::Kind::Entry) {
                result.append({line.key, line.value});
            } else if (line.kind == Line::Kind::ListRun) {
                for (size_t i = 0; i < line.values.size(); ++i) {
                    if (!line.values[i].isEmpty())
                        result.append({line.key + QByteArray::number(line.first + qint64(i)),
                                       line.values[i]});
                }
            }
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
        if (s->lines[i].kind == Line::Kind::Entry)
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
            Line entry;
            entry.key = key;
            entry.value = withoutLineBreaks(kv.second);
            s->lines.push_back(std::move(entry));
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
    std::erase_if(s->lines, [&](const Line& line) {
        return line.kind == Line::Kind::Entry && drop(line.key);
    });
}

qint64 IniDocument::listIndex(const QByteArray& key, const QByteArray& prefix)
{
    const qsizetype digits = key.size() - prefix.size();
    // Ten digits at most: any index a file can hold fits, and the sum cannot overflow.
    if (digits < 1 || digits > 10 || !sameName(key.left(prefix.size()), prefix))
        return -1;
    if (digits > 1 && key[prefix.size()] == '0')
        return -1;
    qint64 index = 0;
    for (qsizetype i = prefix.size(); i < key.size(); ++i) {
        const char c = key[i];
        if (c < '0' || c > '9')
            return -1;
        index = index * 10 + (c - '0');
    }
    return index;
}

std::vector<IniDocument::ListEntry> IniDocument::takeList(const QByteArray& section,
                                                          const QByteArray& prefix)
{
    std::vector<ListEntry> taken;
    Section* s = findSection(section);
    if (!s)
        return taken;

    // Which lines hold the first occurrence of their index. A file we wrote lists the indices in
    // ascending order, which needs no bookkeeping; anything else is sorted once.
    struct Place {
        qint64 index;
        qint64 count;
        size_t line;
    };
    std::vector<Place> places;
    std::vector<qint64> indexOfLine(s->lines.size(), -1);
    for (size_t i = 0; i < s->lines.size(); ++i) {
        const Line& line = s->lines[i];
        if (line.kind == Line::Kind::ListRun) {
            places.push_back({line.first, line.count, i});
        } else if (line.kind == Line::Kind::Entry) {
            const qint64 index = listIndex(line.key, prefix);
            if (index >= 0) {
                places.push_back({index, 1, i});
                indexOfLine[i] = index;
            }
        }
    }
    if (places.empty())
        return taken;
    std::vector<bool> duplicate(s->lines.size(), false);
    bool ascending = true;
    for (size_t i = 1; i < places.size() && ascending; ++i)
        ascending = places[i].index >= places[i - 1].index + places[i - 1].count;
    if (!ascending) {
        std::vector<Place> sorted = places;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Place& a, const Place& b) { return a.index < b.index; });
        qint64 coveredTo = -1; // one past the highest index placed so far
        for (const Place& p : sorted) {
            // Runs never overlap each other: they are made from first occurrences only.
            if (p.count == 1 && s->lines[p.line].kind == Line::Kind::Entry && p.index < coveredTo)
                duplicate[p.line] = true;
            coveredTo = std::max(coveredTo, p.index + p.count);
        }
    }

    taken.reserve(places.size());
    std::vector<Line> lines;
    lines.reserve(s->lines.size());
    for (size_t i = 0; i < s->lines.size(); ++i) {
        Line& line = s->lines[i];
        if (line.kind == Line::Kind::ListRun) {
            for (size_t k = 0; k < line.values.size(); ++k) {
                if (!line.values[k].isEmpty())
                    taken.push_back({line.first + qint64(k), std::move(line.values[k])});
            }
            line.values.clear();
            line.values.shrink_to_fit();
        } else if (indexOfLine[i] >= 0 && !duplicate[i]) {
            const qint64 index = indexOfLine[i];
            taken.push_back({index, std::move(line.value)});
            Line* previous = lines.empty() ? nullptr : &lines.back();
            const QByteArray spelling = line.key.left(prefix.size());
            if (previous && previous->kind == Line::Kind::ListRun && previous->key == spelling &&
                previous->first + previous->count == index) {
                ++previous->count;
            } else {
                Line run;
                run.kind = Line::Kind::ListRun;
                run.key = spelling;
                run.first = index;
                run.count = 1;
                lines.push_back(std::move(run));
            }
            continue;
        }
        lines.push_back(std::move(line));
    }
    s->lines = std::move(lines);
    return taken;
}

void IniDocument::writeList(const QByteArray& section, const QByteArray& prefix,
                            const QList<QByteArray>& values)
{
    // Every first occurrence becomes part of a run, so that "the key exists" is "a run covers it".
    takeList(section, prefix);
    const qint64 n = values.size();
    Section* s = findSection(withoutLineBreaks(section));
    if (!s) {
        const bool anyValue = std::any_of(values.begin(), values.end(),
                                          [](const QByteArray& v) { return !v.isEmpty(); });
        if (!anyValue)
            return;
        m_sections.push_back(Section{withoutLineBreaks(section), {}});
        s = &m_sections.back();
    }
    const auto valueAt = [&](qint64 k) {
        const QByteArray& v = values[k];
        return v.contains('\r') || v.contains('\n') ? withoutLineBreaks(v) : v;
    };

    std::vector<bool> covered(size_t(n), false);
    std::vector<Line> lines;
    lines.reserve(s->lines.size() + 1);
    for (Line& line : s->lines) {
        if (line.kind == Line::Kind::ListRun) {
            // An entry past the end of the list is removed; one inside takes the new value in its
            // place (an empty one leaves its key out).
            const qint64 end = std::min(line.first + line.count, n);
            if (end <= line.first)
                continue;
            line.count = end - line.first;
            line.values.resize(size_t(line.count));
            for (qint64 k = line.first; k < end; ++k) {
                line.values[size_t(k - line.first)] = valueAt(k);
                covered[size_t(k)] = true;
            }
        } else if (line.kind == Line::Kind::Entry) {
            // A later duplicate keeps its old text unless its key goes, as setValue does.
            const qint64 k = listIndex(line.key, prefix);
            if (k >= 0 && (k >= n || values[k].isEmpty()))
                continue;
        }
        lines.push_back(std::move(line));
    }
    // Entries that had no key yet go to the end of the section, in list order.
    for (qint64 k = 0; k < n; ++k) {
        if (covered[size_t(k)] || values[k].isEmpty())
            continue;
        Line* last = lines.empty() ? nullptr : &lines.back();
        if (!last || last->kind != Line::Kind::ListRun || last->key != prefix ||
            last->first + last->count != k) {
            Line run;
            run.kind = Line::Kind::ListRun;
            run.key = prefix;
            run.first = k;
            lines.push_back(std::move(run));
            last = &lines.back();
        }
        ++last->count;
        last->values.push_back(valueAt(k));
    }
    s->lines = std::move(lines);
}
