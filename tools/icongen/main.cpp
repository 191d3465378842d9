// Writes icons/vantrel.png and vantrel.ico under a resources folder, and on request a sheet of
// every picture enlarged, so the pictures can be looked at pixel by pixel.

#include "Pictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <cstdio>
#include <vector>

namespace {

// One image of a Windows icon file: 32-bit BGRA bottom-up with an AND mask, or PNG for 256.
QByteArray iconEntry(const QImage& source)
{
    // This format stores straight, not premultiplied, alpha, so the colour bytes written below are
    // the plain channel values.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    QByteArray data;
    if (image.width() >= 256) {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return data;
    }
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    const int w = image.width();
    const int h = image.height();
    // Mask rows hold one bit per pixel, padded to a multiple of four bytes: width 16 gives 4
    // bytes, width 48 gives 8.
    const int maskStride = ((w + 31) / 32) * 4;
    // The fields add up to the 40 bytes given first. The height is doubled because it counts the
    // colour rows and the mask rows together, and being positive it means bottom-up rows.
    out << quint32(40) << qint32(w) << qint32(2 * h) << quint16(1) << quint16(32) << quint32(0)
        << quint32(w * h * 4 + maskStride * h) << qint32(0) << qint32(0) << quint32(0)
        << quint32(0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const QRgb px = image.pixel(x, y);
            out << quint8(qBlue(px)) << quint8(qGreen(px)) << quint8(qRed(px))
                << quint8(qAlpha(px));
        }
    }
    // A set bit marks a fully transparent pixel, with the leftmost pixel in the high bit: x = 10
    // sets 0x20 in byte 1. Partly transparent pixels leave their bit clear and rely on the alpha
    // byte.
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < w; ++x) {
            if (qAlpha(image.pixel(x, y)) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        }
        out.writeRawData(row.constData(), row.size());
    }
    return data;
}

// Entries are encoded before the directory is written, because each directory record needs its
// entry's byte size and offset. Images must be square, since the width is recorded for both
// dimensions.
QByteArray iconFile(const std::vector<QImage>& images)
{
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(images.size());
    std::vector<QByteArray> entries;
    for (const QImage& image : images)
        entries.push_back(iconEntry(image));
    // Image data starts after the 6-byte header and one 16-byte record per image, so six images
    // put the first entry at 102. A 16 by 16 entry takes 40 + 1024 + 64 = 1128 bytes, and the next
    // then starts at 1230.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const int size = images[i].width();
        // Each dimension has a single byte, so 256 is stored as 0.
        out << quint8(size >= 256 ? 0 : size) << quint8(size >= 256 ? 0 : size) << quint8(0)
            << quint8(0) << quint16(1) << quint16(32) << quint32(entries[i].size()) << offset;
        offset += quint32(entries[i].size());
    }
    // The order must match the directory's, as the offsets assume it. Raw writes are used because
    // streaming a QByteArray would put a length before its bytes.
    for (const QByteArray& entry : entries)
        out.writeRawData(entry.constData(), entry.size());
    return file;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    // QSaveFile replaces the target only on commit, so a failed open or short write leaves an
    // existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        std::fprintf(stderr, "icongen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

QByteArray png(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Every picture at its real sizes and, beside them, enlarged eight times on a checkerboard.
QImage sheet()
{
    using Pictures::Picture;
    const Picture all[] = {Picture::Program, Picture::Restart, Picture::Clear, Picture::Save,
                           Picture::Interrupt};
    constexpr int zoom = 8;
    constexpr int cell = 16 * zoom + 16;
    // The factor 5 must match the number of pictures above. With 144-pixel cells the sheet is 736
    // by 368.
    QImage out(cell * 5 + 16, cell * 2 + 64 + 16, QImage::Format_ARGB32);
    out.fill(QColor(0xee, 0xee, 0xee));
    QPainter p(&out);
    int column = 0;
    for (Picture picture : all) {
        const int x = 8 + column * cell;
        for (int by = 0; by < 16 * zoom; by += zoom)
            for (int bx = 0; bx < 16 * zoom; bx += zoom)
                p.fillRect(x + bx, 8 + by, zoom, zoom,
                           ((bx + by) / zoom) % 2 ? QColor(0xcc, 0xcc, 0xcc) : Qt::white);
        p.drawImage(QRect(x, 8, 16 * zoom, 16 * zoom), Pictures::render(picture, 16));
        // This row enlarges the 32-pixel picture only four times, to the same 128 pixels as the
        // row above. The default fast scaling keeps pixels as hard-edged blocks.
        p.drawImage(QRect(x, 8 + cell, 16 * zoom, 16 * zoom),
                    Pictures::render(picture, 32).scaled(16 * zoom, 16 * zoom));
        p.drawImage(x, 8 + 2 * cell, Pictures::render(picture, 16));
        p.drawImage(x + 24, 8 + 2 * cell, Pictures::render(picture, 32));
        p.drawImage(x + 64, 8 + 2 * cell, Pictures::render(picture, 48));
        ++column;
    }
    return out;
}

} // namespace

int main(int argc, char* argv[])
{
    // The application object must exist before its arguments are read.
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: icongen <resources folder> [<preview.png>]\n");
        return 2;
    }
    const QDir resources(args.at(1));
    // This also creates the resources folder itself if needed, and succeeds when the path already
    // exists.
    if (!resources.mkpath(QStringLiteral("icons"))) {
        std::fprintf(stderr, "icongen: cannot create %s/icons\n", qPrintable(args.at(1)));
        return 1;
    }
    using Pictures::Picture;
    bool ok = writeFile(resources.filePath(QStringLiteral("icons/vantrel.png")),
                        png(Pictures::render(Picture::Program, 32)));
    std::vector<QImage> sizes;
    for (int size : {16, 24, 32, 48, 64, 256})
        sizes.push_back(Pictures::render(Picture::Program, size));
    // The write stands before "&& ok" so that it still runs after an earlier failure.
    ok = writeFile(resources.filePath(QStringLiteral("vantrel.ico")), iconFile(sizes)) && ok;
    if (args.size() > 2)
        ok = writeFile(args.at(2), png(sheet())) && ok;
    return ok ? 0 : 1;
}
