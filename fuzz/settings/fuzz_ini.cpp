// Feeds arbitrary bytes to the INI reader, checks that what it writes reads back to the same text,
// and that writing odd values into any file is safe.
#include "settings/IniDocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    IniDocument doc = IniDocument::parse(bytes);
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
    return 0;
}
