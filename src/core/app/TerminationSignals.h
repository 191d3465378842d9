#pragma once

#include <QObject>

class QSocketNotifier;

// Hears SIGTERM, SIGHUP and SIGINT (a logout, `kill`, Ctrl+C in the terminal) and reports them on
// the GUI thread, so that the program can close as its window does. The handler only writes the
// signal's number to a socket pair; the event loop reads it there. One at a time: a second one
// stays inactive.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False where the platform has no such signals, or when another instance holds them.
    bool isActive() const { return m_notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void readPending();

    QSocketNotifier* m_notifier = nullptr;
};
