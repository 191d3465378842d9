#include "WidgetTests.h"

#include <QApplication>

#include <cstring>

// Runs every test class of the area; "tst_widgets TestFileListBox [Qt Test options]" runs one,
// which is how a single test function is picked.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    struct Suite {
        const char* name;
        int (*run)(int, char**);
    };
    const Suite suites[] = {{"TestDirectoryEdit", runDirectoryEditTests},
                            {"TestFileListBox", runFileListBoxTests},
                            {"TestPictures", runPicturesTests}};
    if (argc > 1) {
        for (const Suite& suite : suites) {
            if (std::strcmp(argv[1], suite.name) == 0) {
                argv[1] = argv[0];
                return suite.run(argc - 1, argv + 1) == 0 ? 0 : 1;
            }
        }
    }
    int failed = 0;
    for (const Suite& suite : suites)
        failed += suite.run(argc, argv);
    return failed == 0 ? 0 : 1;
}
