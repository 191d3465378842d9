#include "editor/EditForwarding.h"
#include "editor/EditServer.h"
#include "mainform/FormMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // `vantrel --edit FILE` is Octave's EDITOR inside a window: it hands the file to that window
    // and ends, with no window and no display of its own.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], edit_forwarding::kEditOption) == 0) {
            QCoreApplication forwarder(argc, argv);
            return EditServer::forward(QCoreApplication::arguments());
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vantrel"));
    TMainForm window;
    window.showFirstTime();
    return app.exec();
}
