#pragma once

#include <QByteArray>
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
        // Bytes that are no valid UTF-8: one character per byte, so they come back unchanged.
        Latin1,
    };

    struct Decoded {
        QString text;
        Encoding encoding = Encoding::Utf8;
        // The first line end of the file; LF for a file that has none.
        LineEnd lineEnd = LineEnd::Lf;
    };

    static Decoded decode(const QByteArray& bytes);
    // False when a character cannot be written in that encoding (only Latin1 can fail).
    static bool encode(const QString& text, Encoding encoding, QByteArray* bytes);
    static LineEnd detectLineEnd(const QByteArray& bytes);
    static QByteArray lineEndBytes(LineEnd lineEnd);

    // The file may not be written: the system says so, or nobody has write permission on it
    // (which the system lets an administrator ignore, but the file's owner meant it).
    static bool isReadOnly(const QString& path);
    // Reads the whole file; false with a message for the user when it cannot be read.
    static bool read(const QString& path, QByteArray* bytes, QString* error);
    // Replaces the file in one step: the bytes go to a temporary file in the same folder, which
    // takes the old file's permissions and is then renamed over it. A failure leaves the old file
    // as it was. A file the user may not write is refused, although the folder would allow the
    // rename.
    static bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error);
};
