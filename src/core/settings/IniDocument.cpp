#include "settings/IniDocument.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <map>
#include <QHash>
#include <QSet>
#include <type_traits>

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

bool sameNameView(QByteArrayView a, QByteArrayView b)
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

// The file's lines as parse() sees them: split at LF, CR or CR LF, trimmed, and a byte-order
// mark before the first text dropped. Empty lines are skipped unless the caller keeps them; a line
// kept as it stood is text[*rawFrom, *rawTo), its line end included, the byte-order mark not.
class LineReader {
public:
    explicit LineReader(QByteArrayView text) : m_data(text.data()), m_size(text.size()) {}
    // The lines of text[from, to), their places counted from the start of text.
    LineReader(QByteArrayView text, qsizetype from, qsizetype to)
        : m_data(text.data()), m_size(to), m_pos(from), m_atStart(from == 0)
    {
    }

    qsizetype pos() const { return m_pos; }
    // Back to the start of a line read before.
    void seek(qsizetype pos)
    {
        m_pos = pos;
        m_nextLf = -1;
        m_nextCr = -1;
    }

    bool next(QByteArrayView* out, qsizetype* rawFrom = nullptr, qsizetype* rawTo = nullptr)
    {
        while (m_pos < m_size) {
            qsizetype from = m_pos;
            // The next LF and the next CR, each searched for once over the whole text.
            if (m_nextLf < m_pos)
                m_nextLf = find('\n');
            if (m_nextCr < m_pos)
                m_nextCr = find('\r');
            const qsizetype end = std::min(m_nextLf, m_nextCr);
            QByteArrayView line = trimmedView(QByteArrayView(m_data + m_pos, end - m_pos));
            m_pos = end;
            if (m_pos < m_size) {
                const bool crlf =
                    m_data[m_pos] == '\r' && m_pos + 1 < m_size && m_data[m_pos + 1] == '\n';
                m_pos += crlf ? 2 : 1;
            }
            // Before the first text, so that what we write (which never starts with one) reads
            // back the same.
            const QByteArrayView bom("\xEF\xBB\xBF");
            while (m_atStart && line.startsWith(bom)) {
                from = qsizetype(line.data() - m_data) + bom.size();
                line = trimmedView(line.sliced(bom.size()));
            }
            if (line.isEmpty() && !rawFrom)
                continue;
            if (!line.isEmpty())
                m_atStart = false;
            *out = line;
            if (rawFrom) {
                *rawFrom = from;
                *rawTo = m_pos;
            }
            return true;
        }
        return false;
    }

    // Moves to the next line that begins with '[' (after blanks): past a section's entries
    // without looking at each, for a quick look at a file with a long list in it.
    void skipToBracketLine()
    {
        qsizetype from = m_pos;
        while (from < m_size) {
            const void* hit = std::memchr(m_data + from, '[', size_t(m_size - from));
            if (!hit)
                break;
            const qsizetype at = qsizetype(static_cast<const char*>(hit) - m_data);
            qsizetype start = at;
            while (start > m_pos && static_cast<unsigned char>(m_data[start - 1]) <= ' ' &&
                   m_data[start - 1] != '\n' && m_data[start - 1] != '\r')
                --start;
            if (start == m_pos || m_data[start - 1] == '\n' || m_data[start - 1] == '\r') {
                m_pos = start;
                return;
            }
            from = at + 1;
        }
        m_pos = m_size;
    }

private:
    qsizetype find(char c) const
    {
        const void* hit = std::memchr(m_data + m_pos, c, size_t(m_size - m_pos));
        return hit ? qsizetype(static_cast<const char*>(hit) - m_data) : m_size;
    }

    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    qsizetype m_nextLf = -1;
    qsizetype m_nextCr = -1;
    bool m_atStart = true;
};

constexpr quint64 kMaxSpan = 0xffffffffu;

bool isSectionHeader(QByteArrayView line)
{
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// A key written as a stem and a decimal index ("Item12"): the stem never ends in a digit, the
// index has no leading zero and at most ten digits (so "Item01" is a key of its own).
struct Numbered {
    QByteArrayView stem;
    qint64 index = -1;
};

Numbered splitNumbered(QByteArrayView key)
{
    qsizetype digitsFrom = key.size();
    while (digitsFrom > 0 && key[digitsFrom - 1] >= '0' && key[digitsFrom - 1] <= '9')
        --digitsFrom;
    const qsizetype digits = key.size() - digitsFrom;
    if (digits < 1 || digits > 10 || (digits > 1 && key[digitsFrom] == '0'))
        return {};
    qint64 index = 0;
    for (qsizetype i = digitsFrom; i < key.size(); ++i)
        index = index * 10 + (key[i] - '0');
    return {key.first(digitsFrom), index};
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
    return sameNameView(a, b);
}

IniDocument IniDocument::parse(const QByteArray& text)
{
    return parseRange(text, 0, text.size(), QByteArray());
}

IniDocument IniDocument::parse(const QByteArray& text, const QByteArray& deferred)
{
    return parseRange(text, 0, text.size(), deferred);
}

IniDocument IniDocument::parseDeferred(const QByteArray& text, qsizetype from, qsizetype to)
{
    return parseRange(text, from, to, QByteArray());
}

IniDocument IniDocument::parseRange(const QByteArray& text, qsizetype from, qsizetype to,
                                    const QByteArray& deferred)
{
    IniDocument doc;
    bool deferredSeen = deferred.isEmpty();
    std::vector<Line>* target = &doc.m_preamble;
    // Per stem of the current section (folded): the latest run, and the highest index of any
    // other entry with that stem. A run only ever starts above both, so an entry in a run is
    // always the first occurrence of its key.
    struct Seen {
        qsizetype run = -1;
        qint64 otherMax = -1;
    };
    QHash<QByteArray, Seen> seen;
    const auto highest = [&](const Seen& s) {
        qint64 top = s.otherMax;
        if (s.run >= 0) {
            const Line& run = (*target)[s.run];
            top = std::max(top, run.first + run.count - 1);
        }
        return top;
    };

    doc.m_source = text;
    LineReader reader(doc.m_source, from, to);
    QByteArrayView line;
    qsizetype rawFrom = 0;
    qsizetype rawTo = 0;
    while (reader.next(&line, &rawFrom, &rawTo)) {
        if (line.isEmpty() || line.front() == ';') {
            Line kept;
            kept.kind = line.isEmpty() ? Line::Kind::Blank : Line::Kind::Comment;
            kept.value = line.toByteArray();
            kept.rawFrom = rawFrom;
            kept.rawTo = rawTo;
            target->push_back(std::move(kept));
            continue;
        }
        if (isSectionHeader(line)) {
            doc.m_sections.push_back(
                Section{line.sliced(1, line.size() - 2).toByteArray(), {}, rawFrom, rawTo, false});
            target = &doc.m_sections.back().lines;
            seen.clear();
            if (!deferredSeen && sameNameView(doc.m_sections.back().name, deferred)) {
                // Its body runs to the next section header, found without reading each line.
                deferredSeen = true;
                qsizetype end = to;
                while (true) {
                    reader.skipToBracketLine();
                    const qsizetype at = reader.pos();
                    QByteArrayView next;
                    if (!reader.next(&next))
                        break;
                    if (isSectionHeader(next)) {
                        reader.seek(at);
                        end = at;
                        break;
                    }
                }
                doc.m_sections.back().deferredFrom = rawFrom;
                doc.m_sections.back().deferredTo = end;
            }
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        QByteArrayView key;
        QByteArrayView value = line;
        if (eq >= 0) {
            key = trimmedView(line.first(eq));
            value = trimmedView(line.sliced(eq + 1));
        }
        if (isQuoted(value))
            value = value.sliced(1, value.size() - 2);

        const Numbered numbered = target == &doc.m_preamble ? Numbered{} : splitNumbered(key);
        if (numbered.index >= 0) {
            Line* previous = target->empty() ? nullptr : &target->back();
            const qsizetype at = qsizetype(value.data() - doc.m_source.constData());
            // A run's values are found from where it starts; one that would reach beyond that
            // much (a file of gigabytes) starts a run of its own.
            if (!value.isEmpty() && previous && previous->kind == Line::Kind::ListRun &&
                previous->first + previous->count == numbered.index &&
                QByteArrayView(previous->key) == numbered.stem && !previous->spans.empty() &&
                rawTo - previous->rawFrom <= qsizetype(kMaxSpan)) {
                previous->spans.push_back({quint32(at - previous->rawFrom), quint32(value.size())});
                ++previous->count;
                previous->rawTo = rawTo;
                continue;
            }
            Seen& s = seen[foldCase(numbered.stem.toByteArray())];
            if (!value.isEmpty() && numbered.index > highest(s) &&
                rawTo - rawFrom <= qsizetype(kMaxSpan)) {
                Line run;
                run.kind = Line::Kind::ListRun;
                run.key = numbered.stem.toByteArray();
                run.first = numbered.index;
                run.count = 1;
                run.spans.push_back({quint32(at - rawFrom), quint32(value.size())});
                run.rawFrom = rawFrom;
                run.rawTo = rawTo;
                s.run = qsizetype(target->size());
                target->push_back(std::move(run));
                continue;
            }
            s.otherMax = std::max(s.otherMax, numbered.index);
        }
        Line entry;
        entry.key = key.toByteArray();
        entry.value = value.toByteArray();
        entry.rawFrom = rawFrom;
        entry.rawTo = rawTo;
        target->push_back(std::move(entry));
    }
    return doc;
}

std::optional<QByteArray> IniDocument::peek(QByteArrayView text, const QByteArray& section,
                                            const QByteArray& key)
{
    LineReader reader(text);
    QByteArrayView line;
    bool inSection = false;
    while (reader.next(&line)) {
        if (isSectionHeader(line)) {
            // Only the first section of that name counts, as for value().
            if (inSection)
                return std::nullopt;
            inSection = sameNameView(line.sliced(1, line.size() - 2), section);
            if (!inSection)
                reader.skipToBracketLine();
            continue;
        }
        if (!inSection || line.front() == ';')
            continue;
        const qsizetype eq = line.indexOf('=');
        const QByteArrayView lineKey = eq < 0 ? QByteArrayView() : trimmedView(line.first(eq));
        if (!sameNameView(lineKey, key))
            continue;
        QByteArrayView value = eq < 0 ? line : trimmedView(line.sliced(eq + 1));
        if (isQuoted(value))
            value = value.sliced(1, value.size() - 2);
        return value.toByteArray();
    }
    return std::nullopt;
}

void IniDocument::writeValue(char*& out, QByteArrayView value, bool flattenBreaks)
{
    *out++ = '=';
    // A value that itself looks quoted would lose its quotes on the next read (an Octave command
    // such as 'a' == 'b' would come back broken); an extra pair keeps it whole, and any reader of
    // this dialect strips exactly that pair.
    const bool quote = isQuoted(trimmedView(value));
    if (quote)
        *out++ = '"';
    char* const start = out;
    if (!value.isEmpty())
        std::memcpy(out, value.data(), size_t(value.size()));
    out += value.size();
    // A line break inside a value would start a new line on disk.
    if (flattenBreaks && (std::memchr(start, '\n', size_t(value.size())) ||
                          std::memchr(start, '\r', size_t(value.size())))) {
        std::replace(start, out, '\r', ' ');
        std::replace(start, out, '\n', ' ');
    }
    if (quote)
        *out++ = '"';
    *out++ = '\r';
    *out++ = '\n';
}

// The text being written, in pieces of about a chunk each handed to the sink, so that a long list
// never needs one buffer of its own size.
class IniDocument::Out {
public:
    Out(const Sink& sink, qsizetype chunk) : m_sink(sink), m_buffer(chunk, Qt::Uninitialized) {}

    // Room for at least n more bytes, written at the pointer returned and then told with done().
    char* room(qsizetype n)
    {
        if (m_used + n > m_buffer.size()) {
            flush();
            if (n > m_buffer.size())
                m_buffer.resize(n);
        }
        return m_buffer.data() + m_used;
    }
    void done(char* end)
    {
        const qsizetype used = qsizetype(end - m_buffer.data());
        if (used > m_used) {
            m_last = end[-1];
            m_any = true;
        }
        m_used = used;
    }
    void append(QByteArrayView bytes)
    {
        char* p = room(bytes.size());
        if (!bytes.isEmpty())
            std::memcpy(p, bytes.data(), size_t(bytes.size()));
        done(p + bytes.size());
    }
    // Whatever follows a line without its line end (only the last line of a file can lack it)
    // starts a line.
    void startLine()
    {
        if (m_any && m_last != '\n' && m_last != '\r')
            append("\r\n");
    }
    bool wroteAny() const { return m_any; }
    bool flush()
    {
        if (m_used > 0 && m_ok)
            m_ok = m_sink(QByteArrayView(m_buffer.constData(), m_used));
        m_used = 0;
        return m_ok;
    }

private:
    const Sink& m_sink;
    QByteArray m_buffer;
    qsizetype m_used = 0;
    char m_last = 0; // the last byte written
    bool m_any = false;
    bool m_ok = true;
};

void IniDocument::writeLine(Out& out, const Line& line) const
{
    if (line.rawFrom >= 0) {
        out.append(QByteArrayView(m_source).sliced(line.rawFrom, line.rawTo - line.rawFrom));
        return;
    }
    // quotes, "=", CR LF, an index
    constexpr qsizetype kExtra = 2 + 1 + 2 + 20;
    switch (line.kind) {
    case Line::Kind::Blank:
    case Line::Kind::Comment:
        out.append(line.value);
        out.append("\r\n");
        break;
    case Line::Kind::Entry: {
        char* p = out.room(line.key.size() + line.value.size() + kExtra);
        p = std::copy(line.key.begin(), line.key.end(), p);
        writeValue(p, line.value, false);
        out.done(p);
        break;
    }
    case Line::Kind::ListRun: {
        // Only a list's own entries can hold a line break still: bytes of their own were
        // flattened when they were set, and what was parsed stood on one line. One look over
        // all of a list's entries, which lie end to end, tells whether any does.
        bool breaks = false;
        if (line.list && line.count > 0) {
            const std::string_view first = line.list->at(std::size_t(line.first));
            const std::string_view last = line.list->at(std::size_t(line.first + line.count - 1));
            const size_t size = size_t(last.data() + last.size() - first.data());
            breaks = std::memchr(first.data(), '\n', size) || std::memchr(first.data(), '\r', size);
        }
        // The index as text, counted up in place.
        char index[24];
        qsizetype digits = std::to_chars(index, index + sizeof index, line.first).ptr - index;
        for (qsizetype i = 0; i < runSize(line); ++i) {
            if (i > 0) {
                qsizetype d = digits - 1;
                while (d >= 0 && index[d] == '9')
                    index[d--] = '0';
                if (d >= 0) {
                    ++index[d];
                } else {
                    std::memmove(index + 1, index, size_t(digits++));
                    index[0] = '1';
                }
            }
            const QByteArrayView value = runView(line, i);
            if (value.isEmpty())
                continue;
            char* p = out.room(line.key.size() + value.size() + kExtra);
            p = std::copy(line.key.begin(), line.key.end(), p);
            p = std::copy(index, index + digits, p);
            writeValue(p, value, breaks);
            out.done(p);
        }
        break;
    }
    }
}

QByteArray IniDocument::serialize() const
{
    QByteArray out;
    serialize([&](QByteArrayView piece) {
        out.append(piece);
        return true;
    });
    return out;
}

bool IniDocument::serialize(const Sink& sink, qsizetype chunk) const
{
    Out out(sink, chunk);
    bool blankBefore = false;
    const auto write = [&](const std::vector<Line>& lines) {
        for (const Line& line : lines) {
            out.startLine();
            writeLine(out, line);
            blankBefore = line.kind == Line::Kind::Blank;
        }
    };
    write(m_preamble);
    for (const Section& section : m_sections) {
        out.startLine();
        if (section.deferredTo >= 0) {
            // Not read yet: as it stands.
            out.append(QByteArrayView(m_source).sliced(section.deferredFrom,
                                                       section.deferredTo - section.deferredFrom));
            blankBefore = false;
            continue;
        }
        if (section.rawFrom >= 0) {
            out.append(
                QByteArrayView(m_source).sliced(section.rawFrom, section.rawTo - section.rawFrom));
        } else {
            // A section we add is set off by one empty line, unless one stands there.
            if (section.added && out.wroteAny() && !blankBefore)
                out.append("\r\n");
            out.append("[");
            out.append(section.name);
            out.append("]\r\n");
        }
        blankBefore = false;
        write(section.lines);
    }
    return out.flush();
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
    const Numbered numbered = splitNumbered(key);
    for (const Line& line : s->lines) {
        if (line.kind == Line::Kind::Entry && sameName(line.key, key))
            return line.value;
        if (line.kind == Line::Kind::ListRun && numbered.index >= 0 &&
            sameNameView(line.key, numbered.stem)) {
            const qint64 at = numbered.index - line.first;
            if (at >= 0 && at < runSize(line)) {
                QByteArray v = runValue(line, at);
                if (!v.isEmpty())
                    return v;
            }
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
                for (qsizetype i = 0; i < runSize(line); ++i) {
                    QByteArray v = runValue(line, i);
                    if (!v.isEmpty())
                        result.append({line.key + QByteArray::number(line.first + i), v});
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
        m_sections.push_back(Section{sectionName, {}, -1, -1, true});
        s = &m_sections.back();
    }

    // Live lines of each key, first occurrence first; a removal takes every duplicate so that a
    // second copy further down cannot surface as the value afterwards. Entries in runs are not in
    // it: a run holds the first occurrence of each of its keys, so it is asked first.
    s->rawFrom = -1;
    // A new key goes after the section's last text, before the empty lines that end it.
    std::vector<Line> tail = takeTrailingBlanks(*s);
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
        const Numbered numbered = splitNumbered(key);
        QByteArray* inRun = nullptr;
        if (numbered.index >= 0) {
            for (Line& line : s->lines) {
                materialize(line);
                const qint64 at = numbered.index - line.first;
                if (line.kind == Line::Kind::ListRun && at >= 0 &&
                    at < qint64(line.values.size()) && !line.values[size_t(at)].isEmpty() &&
                    sameNameView(line.key, numbered.stem)) {
                    inRun = &line.values[size_t(at)];
                    line.rawFrom = -1;
                    break;
                }
            }
        }
        auto it = index.find(folded);
        if (kv.second.isEmpty()) {
            if (inRun)
                inRun->clear();
            if (it != index.end()) {
                for (qsizetype i : *it)
                    removed[i] = true;
                anyRemoved = true;
                index.erase(it);
            }
        } else if (inRun) {
            *inRun = withoutLineBreaks(kv.second);
        } else if (it != index.end()) {
            Line& line = s->lines[it->front()];
            line.value = withoutLineBreaks(kv.second);
            line.rawFrom = -1;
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
    std::move(tail.begin(), tail.end(), std::back_inserter(s->lines));
}

std::vector<IniDocument::Line> IniDocument::takeTrailingBlanks(Section& section)
{
    auto from = section.lines.end();
    while (from != section.lines.begin() && std::prev(from)->kind == Line::Kind::Blank)
        --from;
    std::vector<Line> tail(std::make_move_iterator(from),
                           std::make_move_iterator(section.lines.end()));
    section.lines.erase(from, section.lines.end());
    return tail;
}

void IniDocument::removeKeys(const QByteArray& section,
                             const std::function<bool(const QByteArray&)>& drop)
{
    Section* s = findSection(section);
    if (!s)
        return;
    s->rawFrom = -1;
    for (Line& line : s->lines) {
        if (line.kind != Line::Kind::ListRun)
            continue;
        materialize(line);
        for (size_t i = 0; i < line.values.size(); ++i) {
            if (!line.values[i].isEmpty() &&
                drop(line.key + QByteArray::number(line.first + qint64(i)))) {
                line.values[i].clear();
                line.rawFrom = -1;
            }
        }
    }
    std::erase_if(s->lines, [&](const Line& line) {
        return line.kind == Line::Kind::Entry && drop(line.key);
    });
}

qint64 IniDocument::listIndex(const QByteArray& key, const QByteArray& prefix)
{
    const Numbered numbered = splitNumbered(key);
    return numbered.index >= 0 && sameNameView(numbered.stem, prefix) ? numbered.index : -1;
}

std::vector<IniDocument::ListEntry> IniDocument::takeList(const QByteArray& section,
                                                          const QByteArray& prefix)
{
    std::vector<ListEntry> taken;
    takeList(section, prefix, [&](qint64 index, QByteArrayView value) {
        taken.push_back({index, value.toByteArray()});
    });
    return taken;
}

void IniDocument::takeList(const QByteArray& section, const QByteArray& prefix,
                           const ListVisitor& visit)
{
    if (Section* s = findSection(section))
        takeListFrom(*s, prefix, &visit);
}

void IniDocument::visitList(const QByteArray& section, const QByteArray& prefix,
                            const ListVisitor& visit) const
{
    if (const Section* s = findSection(section))
        visitFirsts(*s, prefix, &visit);
}

void IniDocument::materialize(Line& run) const
{
    if (!run.list && run.spans.empty())
        return;
    std::vector<QByteArray> values(size_t(runSize(run)));
    for (qsizetype i = 0; i < qsizetype(values.size()); ++i)
        values[size_t(i)] = runValue(run, i);
    run.values = std::move(values);
    run.spans = {};
    run.list = nullptr;
}

qsizetype IniDocument::runSize(const Line& run)
{
    if (run.list)
        return qsizetype(run.count);
    return run.spans.empty() ? qsizetype(run.values.size()) : qsizetype(run.spans.size());
}

QByteArrayView IniDocument::runView(const Line& run, qsizetype at) const
{
    if (run.list) {
        const std::string_view entry = run.list->at(std::size_t(run.first + at));
        return QByteArrayView(entry.data(), qsizetype(entry.size()));
    }
    if (!run.spans.empty()) {
        const Line::Span& span = run.spans[size_t(at)];
        return QByteArrayView(m_source).sliced(run.rawFrom + qsizetype(span.from),
                                               qsizetype(span.size));
    }
    return run.values[size_t(at)];
}

QByteArray IniDocument::runValue(const Line& run, qsizetype at) const
{
    const QByteArrayView view = runView(run, at);
    return run.list ? withoutLineBreaks(view.toByteArray()) : view.toByteArray();
}

std::vector<qsizetype> IniDocument::visitFirsts(const Section& section, const QByteArray& prefix,
                                                const ListVisitor* visit) const
{
    // Runs hold first occurrences only. Entries of the list outside runs come from files that
    // were edited by hand: each one is a first occurrence unless a line above it has its index.
    std::vector<qsizetype> entries;
    std::map<qint64, qint64> runsAbove; // first index -> one past the last
    QSet<qint64> entriesAbove;
    for (qsizetype i = 0; i < qsizetype(section.lines.size()); ++i) {
        const Line& line = section.lines[size_t(i)];
        if (line.kind == Line::Kind::ListRun && sameNameView(line.key, prefix)) {
            runsAbove[line.first] = line.first + line.count;
            if (visit) {
                for (qsizetype k = 0; k < runSize(line); ++k) {
                    const QByteArrayView value = runView(line, k);
                    if (!value.isEmpty())
                        (*visit)(line.first + k, value);
                }
            }
            continue;
        }
        if (line.kind != Line::Kind::Entry)
            continue;
        const qint64 index = listIndex(line.key, prefix);
        if (index < 0)
            continue;
        auto run = runsAbove.upper_bound(index);
        const bool inRun = run != runsAbove.begin() && std::prev(run)->second > index;
        if (inRun || entriesAbove.contains(index))
            continue;
        entriesAbove.insert(index);
        entries.push_back(i);
        if (visit)
            (*visit)(index, line.value);
    }
    return entries;
}

void IniDocument::takeListFrom(Section& section, const QByteArray& prefix, const ListVisitor* visit)
{
    const std::vector<qsizetype> entries = visitFirsts(section, prefix, visit);
    for (Line& line : section.lines) {
        if (line.kind == Line::Kind::ListRun && sameNameView(line.key, prefix)) {
            line.values = {};
            line.spans = {};
            line.list = nullptr;
            line.rawFrom = -1;
        }
    }
    for (qsizetype i : entries) {
        // Its place becomes a run of one, spelled as it was.
        Line& line = section.lines[size_t(i)];
        const qint64 index = listIndex(line.key, prefix);
        line.kind = Line::Kind::ListRun;
        line.key = line.key.left(line.key.size() - QByteArray::number(index).size());
        line.value = {};
        line.first = index;
        line.count = 1;
        line.rawFrom = -1;
    }
}

void IniDocument::writeList(const QByteArray& section, const QByteArray& prefix,
                            const QList<QByteArray>& values)
{
    writeListOf(section, prefix, values);
}

namespace {

// A list the document reads from when it writes the file.
struct EntriesRef {
    const HistoryEntries* entries;
    qint64 size() const { return qint64(entries->size()); }
};

bool isEmptyAt(const QList<QByteArray>& values, qint64 k)
{
    return values[k].isEmpty();
}
bool isEmptyAt(const EntriesRef& list, qint64 k)
{
    return list.entries->at(std::size_t(k)).empty();
}
qint64 sizeOf(const QList<QByteArray>& values)
{
    return values.size();
}
qint64 sizeOf(const EntriesRef& list)
{
    return list.size();
}

QByteArray stored(const QByteArray& v)
{
    return v.contains('\r') || v.contains('\n') ? withoutLineBreaks(v) : v;
}

} // namespace

void IniDocument::writeList(const QByteArray& section, const QByteArray& prefix,
                            const HistoryEntries* entries)
{
    writeListOf(section, prefix, EntriesRef{entries});
}

void IniDocument::releaseLists()
{
    const auto release = [](std::vector<Line>& lines) {
        for (Line& line : lines) {
            if (line.list) {
                line.list = nullptr;
                line.values = {};
            }
        }
    };
    release(m_preamble);
    for (Section& section : m_sections)
        release(section.lines);
}

bool IniDocument::deferredRange(const QByteArray& section, qsizetype* from, qsizetype* to) const
{
    const Section* s = findSection(section);
    if (!s || s->deferredTo < 0)
        return false;
    *from = s->deferredFrom;
    *to = s->deferredTo;
    return true;
}

const QByteArray& IniDocument::source() const
{
    return m_source;
}

void IniDocument::adoptDeferred(const QByteArray& section, IniDocument&& part)
{
    Section* s = findSection(section);
    if (!s || s->deferredTo < 0)
        return;
    s->deferredTo = -1;
    s->deferredFrom = -1;
    Section* read = part.findSection(section);
    if (!read)
        return;
    // Both were read from the same text; a part read from another one brings its bytes along.
    qsizetype shift = 0;
    if (part.m_source.constData() != m_source.constData()) {
        shift = m_source.size();
        m_source.append(part.m_source);
    }
    for (Line& line : read->lines) {
        if (line.rawFrom >= 0) {
            line.rawFrom += shift;
            line.rawTo += shift;
        }
    }
    s->lines = std::move(read->lines);
}

void IniDocument::compact()
{
    for (const Section& section : m_sections) {
        // Its bytes are still to be read.
        if (section.deferredTo >= 0)
            return;
    }
    QByteArray kept;
    const auto keep = [&](qsizetype& from, qsizetype& to) {
        if (from < 0)
            return;
        const qsizetype at = kept.size();
        kept.append(QByteArrayView(m_source).sliced(from, to - from));
        from = at;
        to = kept.size();
    };
    const auto keepLines = [&](std::vector<Line>& lines) {
        for (Line& line : lines) {
            if (line.kind == Line::Kind::ListRun && line.rawFrom < 0 && !line.spans.empty())
                materialize(line);
            // The spans of a run count from its rawFrom, so they move with it.
            keep(line.rawFrom, line.rawTo);
        }
    };
    keepLines(m_preamble);
    for (Section& section : m_sections) {
        keep(section.rawFrom, section.rawTo);
        keepLines(section.lines);
    }
    m_source = std::move(kept);
}

template <class List>
void IniDocument::writeListOf(const QByteArray& section, const QByteArray& prefix,
                              const List& values)
{
    // Every first occurrence becomes part of a run, so that "the key exists" is "a run covers it".
    if (Section* existing = findSection(section))
        takeListFrom(*existing, prefix, nullptr);
    const qint64 n = sizeOf(values);
    Section* s = findSection(withoutLineBreaks(section));
    if (!s) {
        bool anyValue = false;
        for (qint64 k = 0; k < n && !anyValue; ++k)
            anyValue = !isEmptyAt(values, k);
        if (!anyValue)
            return;
        m_sections.push_back(Section{withoutLineBreaks(section), {}, -1, -1, true});
        s = &m_sections.back();
    }

    // A run holds its values as bytes of its own, or reads them from the list.
    const auto hold = [&](Line& line, qint64 from, qint64 to) {
        if constexpr (std::is_same_v<List, EntriesRef>) {
            line.list = values.entries;
            line.values = {};
        } else {
            line.values.resize(size_t(to - line.first));
            for (qint64 k = from; k < to; ++k)
                line.values[size_t(k - line.first)] = stored(values[k]);
        }
    };

    s->rawFrom = -1;
    std::vector<Line> tail = takeTrailingBlanks(*s);
    std::vector<bool> covered(size_t(n), false);
    std::vector<Line> lines;
    lines.reserve(s->lines.size() + 1);
    for (Line& line : s->lines) {
        if (line.kind == Line::Kind::ListRun && sameNameView(line.key, prefix)) {
            // An entry past the end of the list is removed; one inside takes the new value in its
            // place (an empty one leaves its key out).
            const qint64 end = std::min(line.first + line.count, n);
            if (end <= line.first)
                continue;
            line.count = end - line.first;
            hold(line, line.first, end);
            for (qint64 k = line.first; k < end; ++k)
                covered[size_t(k)] = true;
        } else if (line.kind == Line::Kind::Entry) {
            // A later duplicate keeps its old text unless its key goes, as setValue does.
            const qint64 k = listIndex(line.key, prefix);
            if (k >= 0 && (k >= n || isEmptyAt(values, k)))
                continue;
        }
        lines.push_back(std::move(line));
    }
    // Entries that had no key yet go to the end of the section, in list order.
    for (qint64 k = 0; k < n; ++k) {
        if (covered[size_t(k)] || isEmptyAt(values, k))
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
        hold(*last, k, k + 1);
    }
    std::move(tail.begin(), tail.end(), std::back_inserter(lines));
    s->lines = std::move(lines);
}
