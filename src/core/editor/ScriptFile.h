#pragma once

#include <optional>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// A script's bytes as the editor shows them and as they go back to disk: the text keeps its own
// line ends, so an untouched file is written back byte for byte, and new lines get the file's
// own line end.
class ScriptFile {
public:
    enum class LineEnd { Lf, CrLf, Cr };
    enum class Encoding {
        Utf8,
        Utf8Bom,
        // Bytes that are no valid UTF-8 as a whole: each line is read as UTF-8 where it is valid
        // and one character per byte where not, and a line that comes back unchanged is written
        // back as the bytes it was read from.
        Latin1,
    };

    // The bytes each line of a file that is no valid UTF-8 was read from, by its text (line end
    // included); a text that stood on several lines with different bytes keeps them in order.
    struct LineBytes {
        QHash<QString, QList<QByteArray>> byText;
        // No line was UTF-8 beyond ASCII: a legacy code page, so new lines go one byte per
        // character where they can.
        bool legacy = true;
    };

    struct Decoded {
        QString text;
        Encoding encoding = Encoding::Utf8;
        // The first line end of the file; LF for a file that has none.
        LineEnd lineEnd = LineEnd::Lf;
        // For Latin1 only.
        LineBytes lines;
    };

    static Decoded decode(const QByteArray& bytes);
    // Where the text of a file that is valid UTF-8 begins (3 after a byte-order mark, else 0);
    // nullopt for one that decode() reads as Latin1.
    static std::optional<qsizetype> utf8Body(const QByteArray& bytes);
    // False when a character cannot be written in that encoding (only Latin1 can fail).
    static bool encode(const QString& text, Encoding encoding, QByteArray* bytes);
    // A file that was no valid UTF-8: every line whose text is one that was read is written as
    // the bytes it came from; any other line as UTF-8 (one byte per character in a legacy file,
    // where that can be). Never fails. lines is updated to what was written.
    static QByteArray encodeLines(const QString& text, LineBytes* lines);
    static LineEnd detectLineEnd(const QByteArray& bytes);
    static QByteArray lineEndBytes(LineEnd lineEnd);

    // The file may not be written: the system says so, or nobody has write permission on it
    // (which the system lets an administrator ignore, but the file's owner meant it).
    static bool isReadOnly(const QString& path);
    // A script larger than this is asked about before it is opened: an editor holds its text
    // several times over, and no script is that long (a data file opened by mistake is).
    static constexpr qint64 kLargeFile = 16 * 1024 * 1024;
    // Reads the whole file; false with a message for the user when it cannot be read or is no
    // regular file (a FIFO, a device: reading those could block or never end, so they are never
    // read, and the open itself does not wait).
    static bool read(const QString& path, QByteArray* bytes, QString* error);
    // The rename that writeAtomically needs is allowed: the file's folder can be written.
    static bool canReplace(const QString& path);
    // Truncates the file and writes the bytes into it, then flushes them to the disk: for a file
    // whose folder cannot be written. Its mode, owner and links stay; a crash midway can leave it
    // half-written, which is why the user is asked first.
    static bool writeInPlace(const QString& path, const QByteArray& bytes, QString* error);
    // As writeAtomically, for a file only its owner may read (a copy of unsaved text).
    static bool writePrivately(const QString& path, const QByteArray& bytes, QString* error);
    // Replaces the file in one step: the bytes go to a temporary file in the same folder, which
    // takes the old file's permissions and is then renamed over it. A failure leaves the old file
    // as it was. A file the user may not write is refused, although the folder would allow the
    // rename.
    static bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error);
};
