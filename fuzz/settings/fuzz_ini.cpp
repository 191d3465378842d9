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
    return 0;
}
