// Feeds arbitrary bytes to the INI reader, checks that what it writes reads back to the same text,
// and that writing odd values into any file is safe.
#include "settings/IniDocument.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <QStringList>
#include <vector>

namespace {

struct Section {
    QByteArray name;
    QList<IniDocument::KeyValue> entries;
};

// The reading rules at their plainest, one line at a time, to hold the real reader to.
std::vector<Section> plainRead(const QByteArray& text)
{
    std::vector<Section> sections;
    QByteArray normal = text;
    normal.replace("\r\n", "\n").replace('\r', '\n');
    bool atStart = true;
    for (QByteArray line : normal.split('\n')) {
        line = IniDocument::trimmed(line);
        while (atStart && line.startsWith("\xEF\xBB\xBF"))
            line = IniDocument::trimmed(line.mid(3));
        if (line.isEmpty())
            continue;
        atStart = false;
        if (line.front() == ';')
            continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            sections.push_back({line.mid(1, line.size() - 2), {}});
            continue;
        }
        if (sections.empty())
            continue;
        const qsizetype eq = line.indexOf('=');
        QByteArray key = eq < 0 ? QByteArray() : IniDocument::trimmed(line.left(eq));
        QByteArray value = eq < 0 ? line : IniDocument::trimmed(line.mid(eq + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.front() == value.back())
            value = value.mid(1, value.size() - 2);
        sections.back().entries.append({key, value});
    }
    return sections;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    IniDocument doc = IniDocument::parse(bytes);
    // Whatever the reader keeps in its own shapes (runs of numbered keys), it must give back the
    // entries of the file as they stand, and the first of each key when asked for one.
    QList<QByteArray> namesSeen;
    for (const Section& plain : plainRead(bytes)) {
        // Lookups go to the first section of a name.
        const bool seenBefore = std::any_of(namesSeen.begin(), namesSeen.end(), [&](const auto& n) {
            return IniDocument::sameName(n, plain.name);
        });
        namesSeen.append(plain.name);
        if (seenBefore)
            continue;
        if (doc.entries(plain.name) != plain.entries)
            std::abort();
        for (qsizetype i = plain.entries.size() - 1; i >= 0; --i) {
            qsizetype first = i;
            for (qsizetype j = 0; j < i; ++j) {
                if (IniDocument::sameName(plain.entries[j].first, plain.entries[i].first)) {
                    first = j;
                    break;
                }
            }
            if (doc.value(plain.name, plain.entries[i].first) != plain.entries[first].second)
                std::abort();
        }
    }
    // Blanks at the ends of a value are not kept, so the first save may normalise; from then on a
    // file must come back exactly as it was written.
    const QByteArray once = IniDocument::parse(doc.serialize()).serialize();
    const QByteArray twice = IniDocument::parse(once).serialize();
    if (once != twice)
        std::abort();

    // Use the input's own first line as section, key and value, then read them back.
    const qsizetype cut = bytes.indexOf('\n');
    const QByteArray head = cut < 0 ? bytes : bytes.left(cut);
    const QByteArray section = head.left(head.size() / 3);
    const QByteArray key = head.mid(head.size() / 3, head.size() / 3);
    const QByteArray value = head.mid(2 * (head.size() / 3));
    doc.setValue(section, key, value);
    (void)IniDocument::parse(doc.serialize()).value(section, key);

    // The list writer, which keeps a long history without a lookup per key, must give the file
    // that one setValue per entry and a removal of the rest would give. The values are the
    // section's own texts, one of them left empty, in reverse.
    const QList<QByteArray> names = doc.sectionNames();
    if (names.isEmpty())
        return 0;
    const QByteArray list = names.back();
    QList<QByteArray> values;
    for (const IniDocument::KeyValue& kv : doc.entries(list))
        values.prepend(kv.second);
    if (!values.isEmpty())
        values[values.size() / 2].clear();
    IniDocument fast = doc;
    IniDocument reference = doc;
    fast.takeList(list, "Item");
    fast.writeList(list, "Item", values);
    for (qsizetype i = 0; i < values.size(); ++i)
        reference.setValue(list, "Item" + QByteArray::number(i), values[i]);
    const qint64 count = values.size();
    reference.removeKeys(
        list, [count](const QByteArray& k) { return IniDocument::listIndex(k, "Item") >= count; });
    if (fast.serialize() != reference.serialize())
        std::abort();

    // Read from a history's entries, the same bytes, also after the document let go of them.
    HistoryEntries entries;
    for (const QByteArray& v : values)
        entries.append(std::string_view(v.constData(), std::size_t(v.size())));
    IniDocument fromEntries = doc;
    fromEntries.writeList(list, "Item", &entries);
    if (fromEntries.serialize() != reference.serialize() ||
        fromEntries.entries(list) != reference.entries(list))
        std::abort();
    fromEntries.releaseLists();
    fromEntries.compact();
    fromEntries.writeList(list, "Item", &entries);
    if (fromEntries.serialize() != reference.serialize())
        std::abort();
    return 0;
}
