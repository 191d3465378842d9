#include "WidgetTests.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int failed = 0;
    failed += runDirectoryEditTests(argc, argv);
    failed += runFileListBoxTests(argc, argv);
    failed += runPicturesTests(argc, argv);
    return failed == 0 ? 0 : 1;
}
