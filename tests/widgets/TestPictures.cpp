/*
 * Checks that the program's pictures have the sizes asked for and real transparency, and that the
 * desktop entry has the lines it needs. The icons come from the functions of Pictures, the files
 * from the source tree. One pixel test, hasTransparencyAndInk, serves the icons, the PNG and the
 * images in the .ico file. The icons are turned into pixmaps, so a QApplication has to exist
 * before runPicturesTests is called.
 */
#include "WidgetTests.h"

#include "widgets/Pictures.h"

#include <QFile>
#include <QImageReader>
#include <QTest>

#include <functional>

namespace {

// The path is fixed when the test is compiled and not looked up at run time.
const QString SourceDir = QStringLiteral(VANTREL_SOURCE_DIR);

// Both see-through and solid pixels: drawn with an alpha channel, not on a filled square.
bool hasTransparencyAndInk(const QImage& image)
{
    // Without an alpha channel each pixel reads as 255, so clear stays false. A null image has no
    // pixels and gives false too.
    bool clear = false;
    bool solid = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            clear = clear || alpha == 0;
            solid = solid || alpha == 255;
        }
    }
    return clear && solid;
}

} // namespace

class TestPictures : public QObject {
    Q_OBJECT

private slots:
    void iconsHaveTheirSizesAndAlpha_data();
    void iconsHaveTheirSizesAndAlpha();
    void programIconFilesLoad();
    void desktopEntryNamesTheProgram();
};

void TestPictures::iconsHaveTheirSizesAndAlpha_data()
{
    QTest::addColumn<std::function<QIcon()>>("icon");
    QTest::addColumn<int>("largest");
    // A cell must have exactly the type of its column, so the function is wrapped by hand. It is
    // called in the test and not here.
    QTest::newRow("program") << std::function<QIcon()>(Pictures::programIcon) << 256;
    QTest::newRow("restart") << std::function<QIcon()>(Pictures::restartIcon) << 48;
    QTest::newRow("clear") << std::function<QIcon()>(Pictures::clearIcon) << 48;
    QTest::newRow("save") << std::function<QIcon()>(Pictures::saveIcon) << 48;
    QTest::newRow("interrupt") << std::function<QIcon()>(Pictures::interruptIcon) << 48;
}

void TestPictures::iconsHaveTheirSizesAndAlpha()
{
    QFETCH(std::function<QIcon()>, icon);
    QFETCH(int, largest);
    const QIcon made = icon();
    QVERIFY(!made.isNull());
    const QList<QSize> sizes = made.availableSizes();
    QVERIFY(sizes.contains(QSize(16, 16)));
    QVERIFY(sizes.contains(QSize(32, 32)));
    QVERIFY(sizes.contains(QSize(largest, largest)));
    for (const QSize& size : sizes) {
        // pixmap() may return less than the size asked for, so the size is compared before the
        // pixels.
        const QImage image = made.pixmap(size).toImage();
        QCOMPARE(image.size(), size);
        QVERIFY2(image.hasAlphaChannel(), qPrintable(QString::number(size.width())));
        QVERIFY2(hasTransparencyAndInk(image), qPrintable(QString::number(size.width())));
    }
}

void TestPictures::programIconFilesLoad()
{
    const QImage png(SourceDir + QStringLiteral("/resources/icons/vantrel.png"));
    QVERIFY(!png.isNull());
    QVERIFY(png.width() >= 32 && png.width() == png.height());
    QVERIFY(hasTransparencyAndInk(png));

    QImageReader ico(SourceDir + QStringLiteral("/resources/vantrel.ico"));
    // The .ico reader is a plugin that a Qt installation may lack. The PNG has been checked by
    // now, so the skip loses only the rest.
    if (!QImageReader::supportedImageFormats().contains("ico"))
        QSKIP("no icon file reader here");
    QVERIFY(ico.canRead());
    QList<int> widths;
    // The file holds several images. read() takes the first one before jumpToNextImage moves on.
    do {
        const QImage image = ico.read();
        QVERIFY2(!image.isNull(), qPrintable(ico.errorString()));
        QVERIFY(hasTransparencyAndInk(image));
        widths << image.width();
    } while (ico.jumpToNextImage());
    QVERIFY(widths.contains(16));
    QVERIFY(widths.contains(32));
    QVERIFY(widths.contains(48));
}

void TestPictures::desktopEntryNamesTheProgram()
{
    QFile file(SourceDir + QStringLiteral("/resources/io.github.vantrel.Vantrel.desktop"));
    // Text mode turns CR LF into a plain line end; a CR left at the end would make the whole-line
    // comparisons fail.
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("[Desktop Entry]"));
    // Whole lines are compared, so Exec=vantrel without its %F would not do.
    for (const char* wanted :
         {"Type=Application", "Name=Vantrel", "Exec=vantrel %F", "Icon=vantrel",
          "MimeType=text/x-octave;text/x-matlab;", "Categories=Development;Science;Math;"})
        QVERIFY2(lines.contains(QString::fromLatin1(wanted)), wanted);
}

int runPicturesTests(int argc, char** argv)
{
    TestPictures tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "TestPictures.moc"
