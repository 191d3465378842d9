#include "app/TerminationSignals.h"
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
    // Listening before Octave is started, so that a logout during the start still saves.
    TerminationSignals endSignals;
    TMainForm window;
    bool ended = false;
    QObject::connect(&endSignals, &TerminationSignals::received, &window, [&] {
        ended = true;
        window.closeForSignal();
    });
    window.showFirstTime();
    // A signal during the start (its dialogs run their own event loops) has already quit, and
    // exec() would start a loop that nobody ends.
    return ended ? 0 : app.exec();
}
