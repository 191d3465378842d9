// A later `vantrel FILE...` and the user's open window: the request on the socket, the first
// stage's side, the window's side, and which Octave program offers the chosen figures.
#include "editor/WindowServer.h"
#include "launch/LaunchHandoff.h"
#include "launch/WindowForwarding.h"
#include "octave/FigureToolkit.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

#include <cstring>
#include <QFileInfo>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using window_forwarding::Forwarded;

namespace {

// A ceiling for calls that are expected to finish, not a delay: a run that goes well returns long
// before it. The test with a window that stays silent passes 200 of its own, since there the whole
// time is spent.
constexpr int kTimeoutMs = 5000;

// A runtime folder of the user's own, as a desktop session gives one.
struct PrivateRuntime {
    // The order of these three members counts: folder is built from dir, and before reads the
    // variable while it still has its old value, since members are initialised ahead of the
    // constructor's body.
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("run"));
    QByteArray before = qgetenv("XDG_RUNTIME_DIR");

    // The folder is narrowed to its owner because isPrivateFolder() turns down one that others can
    // enter, and socketPath() would then answer with another place. The variable has to be set
    // before anything asks for the path; a process started while this object lives inherits it
    // too.
    PrivateRuntime()
    {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    }
    // This runs before dir is destroyed, so the variable stops naming the folder before the folder
    // is removed.
    ~PrivateRuntime() { qputenv("XDG_RUNTIME_DIR", before); }
    // The name socketPath() has to come to by itself from the environment; the tests spell it out
    // here so that the two are compared and not copied from each other.
    QString socket() const { return folder + QStringLiteral("/vantrel-window"); }
};

// What a crashed window leaves: the socket's file, with nobody listening.
bool leaveSocketFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The length check is left to the caller: the name has to fit in sun_path with a zero byte
    // after it. The zero is there already, because address{} cleared the whole structure.
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // Closing a bound Unix socket leaves its file in place, and listen() was not called, so a
    // later connect finds a name but is refused.
    if (fd >= 0)
        ::close(fd);
    return bound;
}

// The steps are chained, so a failure in opening, writing or setting the mode gives false and the
// later ones are not tried. The script has no commands; these tests look at its name and place and
// do not run it.
bool writeExecutable(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("#!/bin/sh\n") > 0 &&
           f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// Sender and receiver are tried apart first, with bare bytes and folders, and then together over a
// real local socket and with the real program. Each test that opens a socket makes its own
// PrivateRuntime, so a window open on the developer's desktop is not reached.
class TestWindowForwarding : public QObject {
    Q_OBJECT

private slots:
    void requestsArriveWholeHoweverSplit_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("none: only come forward") << QStringList{};
        QTest::newRow("one") << QStringList{QStringLiteral("/home/u/a.m")};
        // A name with a line end in it can only survive if names are told apart by their length.
        // The last name is empty and must still count, so three names come back and not two.
        QTest::newRow("names with line ends, spaces and UTF-8")
            << QStringList{QStringLiteral("/tmp/x\ny.m"), QStringLiteral("/tmp/ä b.m"), QString()};
    }
    void requestsArriveWholeHoweverSplit()
    {
        QFETCH(QStringList, files);
        const QByteArray bytes = window_forwarding::encodeRequest(files);
        // With step 1 each possible cut is tried, also inside a number and inside the two bytes of
        // "ä". The last step is the whole request in one piece.
        for (qsizetype step : {qsizetype(1), qsizetype(3), bytes.size()}) {
            window_forwarding::RequestReader reader;
            std::optional<QStringList> got;
            for (qsizetype at = 0; at < bytes.size(); at += step) {
                // Before each further piece the reader must not have given a request yet. This
                // catches a reader that is content with the header or with the first of several
                // names.
                QVERIFY(!got);
                QVERIFY(reader.feed(bytes.mid(at, step)));
                got = reader.take();
            }
            QVERIFY2(got, qPrintable(QString::number(step)));
            QCOMPARE(*got, files);
        }
    }

    void streamsThatAreNoRequestAreDropped_data()
    {
        // In these rows the form of a request can be read: OPEN and a count on the first line,
        // then for each file its length on a line of its own and its bytes.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("another protocol") << QByteArray("EDIT 3\nx.m");
        QTest::newRow("a count that is no number") << QByteArray("OPEN x\n");
        QTest::newRow("too many files") << QByteArray("OPEN 99999999\n");
        QTest::newRow("a name past the limit") << QByteArray("OPEN 1\n999999999\n");
        // Without a limit on the header the reader would go on collecting digits for a line end
        // that may never come. It has to give up here although no line is complete.
        QTest::newRow("a count without its line end") << QByteArray("OPEN 11111111111111111");
        // The length 1 covers the "a", which completes the single file. The five bytes of "EXTRA"
        // belong to nothing, and they spoil the request instead of being ignored.
        QTest::newRow("bytes after the request") << QByteArray("OPEN 1\n1\naEXTRA");
    }
    void streamsThatAreNoRequestAreDropped()
    {
        QFETCH(QByteArray, bytes);
        window_forwarding::RequestReader reader;
        QVERIFY(!reader.feed(bytes));
        QVERIFY(!reader.take());
    }

    void onlyAFolderOfTheUsersOwnHoldsTheSocket()
    {
        QTemporaryDir dir;
        const QString mine = dir.filePath(QStringLiteral("mine"));
        const QString open = dir.filePath(QStringLiteral("open"));
        const QString link = dir.filePath(QStringLiteral("link"));
        QVERIFY(QDir().mkpath(mine) && QDir().mkpath(open));
        // The modes are set with chmod because the process's umask would otherwise have a say in
        // what a new folder allows.
        QVERIFY(::chmod(QFile::encodeName(mine).constData(), 0700) == 0);
        QVERIFY(::chmod(QFile::encodeName(open).constData(), 0777) == 0);
        // The link leads to the folder that passes, so a refusal can only come from the link
        // itself and not from what lies behind it.
        QVERIFY(QFile::link(mine, link));
        QVERIFY(window_forwarding::isPrivateFolder(mine));
        QVERIFY(!window_forwarding::isPrivateFolder(open));
        QVERIFY(!window_forwarding::isPrivateFolder(link));
        QVERIFY(!window_forwarding::isPrivateFolder(dir.filePath(QStringLiteral("gone"))));

        PrivateRuntime runtime;
        QCOMPARE(window_forwarding::socketPath(), runtime.socket());
        // Opened up, it is not used: Qt falls back to a private folder of its own, or none.
        QVERIFY(::chmod(QFile::encodeName(runtime.folder).constData(), 0755) == 0);
        const QString fallback = window_forwarding::socketPath();
        QVERIFY(fallback != runtime.socket());
        // Which of the two it is depends on the machine the test runs on, so both are accepted.
        // What counts is that a path, if there is one, again lies in a private folder.
        QVERIFY(fallback.isEmpty() ||
                window_forwarding::isPrivateFolder(QFileInfo(fallback).path()));
    }

    void theOpenWindowTakesTheFiles()
    {
        PrivateRuntime runtime;
        WindowServer window;
        QVERIFY(window.listen(runtime.socket()));
        // The spy is connected before the client starts, so the request cannot arrive unrecorded.
        QSignalSpy requested(&window, &WindowServer::requested);
        const QStringList files = {QStringLiteral("/w/a.m"), QStringLiteral("/w/b c.m")};
        QString why;
        // The client blocks; the window answers from its event loop, so it runs beside it.
        std::atomic<int> result = -1;
        // The result is written on the client's thread and read on this one, hence the atomic. The
        // thread also uses the files and the message by reference, so it has to be finished before
        // this function returns.
        std::unique_ptr<QThread> client(QThread::create([&] {
            result = int(window_forwarding::forward(runtime.socket(), files, kTimeoutMs, &why));
        }));
        client->start();
        // Waiting this way runs the event loop, and that is what lets the window accept the
        // connection, read the request and answer it.
        QTRY_COMPARE(requested.count(), 1);
        QCOMPARE(requested.at(0).at(0).toStringList(), files);
        QTRY_VERIFY(client->isFinished());
        QCOMPARE(result.load(), int(Forwarded::Taken));
    }

    void withoutALiveWindowThisStartBecomesTheWindow()
    {
        PrivateRuntime runtime;
        QString why;
        // An empty list is a valid request, to come forward with no file. Here there is not even a
        // socket file, which is the first of the two ways to find nobody.
        QCOMPARE(window_forwarding::forward(runtime.socket(), {}, kTimeoutMs, &why),
                 Forwarded::NoWindow);
        // A socket file left by a window that crashed: refused, so nobody is there; the next
        // window takes the name over.
        QVERIFY(leaveSocketFile(runtime.socket()));
        // Without this check the next call could pass for the same reason as the first one, a
        // missing file, and the refused connection would go untested.
        QVERIFY(QFileInfo::exists(runtime.socket()));
        QCOMPARE(window_forwarding::forward(runtime.socket(), {}, kTimeoutMs, &why),
                 Forwarded::NoWindow);
        WindowServer next;
        QVERIFY(next.listen(runtime.socket()));
        QVERIFY(next.isListening());
    }

    void aSecondWindowLeavesTheNameToTheFirst()
    {
        PrivateRuntime runtime;
        WindowServer first;
        QVERIFY(first.listen(runtime.socket()));
        WindowServer second;
        // The name belongs to a window that still listens, so taking it over as in the crashed
        // case would cut that window off. The first must go on listening after the attempt.
        QVERIFY(!second.listen(runtime.socket()));
        QVERIFY(first.isListening());
        QVERIFY(!window_forwarding::socketPath().isEmpty());
    }

    void aWindowThatDoesNotAnswerIsSaidSo()
    {
        PrivateRuntime runtime;
        QLocalServer silent;
        // The system completes a connection to a listening socket before the server accepts it.
        // The client therefore connects and sends, but no answer comes, because this thread is
        // blocked in forward() and nobody reads. That has to be Failed and not NoWindow, or a
        // second window would open beside a busy one.
        QVERIFY(silent.listen(runtime.socket()));
        QString why;
        QCOMPARE(window_forwarding::forward(runtime.socket(), {}, 200, &why), Forwarded::Failed);
        QVERIFY(!why.isEmpty());
    }

    // The program a user starts: --version and --help at once, and files for the open window
    // made absolute against where it was started.
    void theFirstStageAnswersAndHandsOver()
    {
        // Made before the program is started, since the child inherits the variable and looks for
        // the window's socket there.
        PrivateRuntime runtime;
        QProcess vantrel;
        vantrel.setProgram(QStringLiteral(VANTREL_PROGRAM));
        vantrel.setArguments({QStringLiteral("--version")});
        vantrel.start();
        // A blocking wait is enough here, because this run needs nothing from the test's own event
        // loop. The hand-over further down does, and waits differently.
        QVERIFY(vantrel.waitForFinished(kTimeoutMs));
        QCOMPARE(vantrel.exitCode(), 0);
        QVERIFY(vantrel.readAllStandardOutput().startsWith("Vantrel "));

        vantrel.setArguments({QStringLiteral("--no-such-option")});
        vantrel.start();
        QVERIFY(vantrel.waitForFinished(kTimeoutMs));
        QCOMPARE(vantrel.exitCode(), 2);
        QVERIFY(vantrel.readAllStandardError().contains("--no-such-option"));

        WindowServer window;
        QVERIFY(window.listen(runtime.socket()));
        QSignalSpy requested(&window, &WindowServer::requested);
        QTemporaryDir startedIn;
        vantrel.setWorkingDirectory(startedIn.path());
        // The relative a.m is completed with the working directory, "--" ends the options so that
        // -odd.m counts as a file, and the absolute path stays as it is. Three files arrive, in
        // the order given, and "--" is not among them.
        vantrel.setArguments({QStringLiteral("a.m"), QStringLiteral("--"), QStringLiteral("-odd.m"),
                              QStringLiteral("/abs/b.m")});
        vantrel.start();
        // waitForFinished() would not serve here: the window lives on this thread, and the program
        // ends after the window's answer, which needs the event loop.
        QTRY_COMPARE(requested.count(), 1);
        QTRY_COMPARE(vantrel.state(), QProcess::NotRunning);
        QVERIFY2(vantrel.exitCode() == 0, vantrel.readAllStandardError().constData());
        QCOMPARE(requested.at(0).at(0).toStringList(),
                 (QStringList{startedIn.filePath(QStringLiteral("a.m")),
                              startedIn.filePath(QStringLiteral("-odd.m")),
                              QStringLiteral("/abs/b.m")}));
    }

    void theChosenFiguresPickTheInstallationsProgram_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("runs");
        QTest::newRow("qt: octave beside octave-cli") << "bin/octave-cli"
                                                      << "qt"
                                                      << "bin/octave";
        QTest::newRow("fltk: octave-cli beside octave") << "bin/octave"
                                                        << "fltk"
                                                        << "bin/octave-cli";
        QTest::newRow("fltk keeps octave-cli") << "bin/octave-cli"
                                               << "fltk"
                                               << "bin/octave-cli";
        // The folder lone holds octave-cli and no octave, so there is nothing to change to and the
        // program named stays.
        QTest::newRow("qt without a sibling keeps the program") << "lone/octave-cli"
                                                                << "qt"
                                                                << "lone/octave-cli";
        // bin holds an octave next to it, yet a name other than octave and octave-cli is taken as
        // meant and is not replaced.
        QTest::newRow("another program is kept") << "bin/octave-9"
                                                 << "qt"
                                                 << "bin/octave-9";
        QTest::newRow("no choice keeps the program") << "bin/octave"
                                                     << ""
                                                     << "bin/octave";
    }
    void theChosenFiguresPickTheInstallationsProgram()
    {
        QFETCH(QString, program);
        QFETCH(QString, choice);
        QFETCH(QString, runs);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("bin")) &&
                QDir(dir.path()).mkpath(QStringLiteral("lone")));
        for (const char* name : {"bin/octave", "bin/octave-cli", "bin/octave-9", "lone/octave-cli"})
            QVERIFY(writeExecutable(dir.filePath(QString::fromLatin1(name))));
        QStringList environment = {QStringLiteral("EDITOR=x")};
        // An empty choice does not parse, so the environment keeps its one unrelated entry and
        // programFor() sees no choice at all.
        if (const auto toolkit = figure_toolkit::parse(choice))
            environment = figure_toolkit::withChoice(environment, *toolkit);
        QCOMPARE(figure_toolkit::programFor(dir.filePath(program), environment),
                 dir.filePath(runs));
    }

    // The first stage reads the choice from the file the window's preferences wrote, so that
    // its early Octave is the one the window asks for.
    void theFirstStageReadsTheWindowsChoice_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("entry");
        QTest::newRow("qt") << QByteArray("[Editor]\r\nFigures=qt\r\n") << "VANTREL_FIGURES=qt";
        QTest::newRow("fltk") << QByteArray("[Editor]\r\nFigures=fltk\r\n")
                              << "VANTREL_FIGURES=fltk";
        // No choice and a choice that is not known give the same entry, fltk, so the program
        // always gets a definite value from this call in the rows below as well.
        QTest::newRow("never chosen")
            << QByteArray("[GUI]\r\nWidth=3\r\n") << "VANTREL_FIGURES=fltk";
        QTest::newRow("not a toolkit")
            << QByteArray("[Editor]\r\nFigures=gnuplot\r\n") << "VANTREL_FIGURES=fltk";
        // The key has the right name and a good value but stands under another heading. A reader
        // that searched for the key alone would answer qt.
        QTest::newRow("in another section")
            << QByteArray("[Octave]\r\nFigures=qt\r\n") << "VANTREL_FIGURES=fltk";
    }
    void theFirstStageReadsTheWindowsChoice()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, entry);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("vantrel.ini"));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
        // Closed first, so that the bytes are on their way out of the buffer before figuresEntry()
        // opens the file by its name.
        f.close();
        QCOMPARE(launch_handoff::figuresEntry(ini), entry);
    }

    void aNewChoiceReplacesTheOld()
    {
        const QStringList once =
            figure_toolkit::withChoice({QStringLiteral("A=1")}, figure_toolkit::Toolkit::Qt);
        // The list already holds VANTREL_FIGURES=qt. The comparison with exactly two entries shows
        // that the old one went away; with both in the list it would be up to the reader which one
        // counts.
        const QStringList twice = figure_toolkit::withChoice(once, figure_toolkit::Toolkit::Fltk);
        QCOMPARE(twice,
                 (QStringList{QStringLiteral("A=1"), QStringLiteral("VANTREL_FIGURES=fltk")}));
    }
};

QTEST_MAIN(TestWindowForwarding)
#include "tst_windowforwarding.moc"
