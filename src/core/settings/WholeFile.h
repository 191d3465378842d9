#pragma once

#include <QByteArray>
#include <QFile>

// Reads the rest of an open file into bytes, into a buffer of the file's size at once:
// readAll() grows one by doubling, which for a long history or a big script costs more than the
// read. Whatever was added meanwhile is taken too. False when the read failed (bytes then
// holds what came).
inline bool readWholeFile(QFile& file, QByteArray* bytes)
{
    const qint64 expected = file.size();
    if (expected > 0) {
        bytes->resize(expected);
        qint64 got = 0;
        while (got < expected) {
            const qint64 n = file.read(bytes->data() + got, expected - got);
            if (n <= 0)
                break;
            got += n;
        }
        bytes->resize(got);
    }
    if (file.error() == QFileDevice::NoError)
        bytes->append(file.readAll());
    return file.error() == QFileDevice::NoError;
}
