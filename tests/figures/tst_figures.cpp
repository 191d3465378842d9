// Octave's figure windows stay live under the window: drawn again when resized, while Octave
// waits at its prompt and while it asks. A real X server (Xvfb) and real redraws, nothing mocked.
#include "Components.h"
#include "WindowHarness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>

namespace {

QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Runs a tool to its end and gives its standard output.
QByteArray run(const QString& program, const QStringList& args, int timeoutMs = 10000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        p.kill();
    return p.readAllStandardOutput();
}

} // namespace

class TestFigures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void figureIsRedrawnAtThePromptAndWhileOctaveAsks_data();
    void figureIsRedrawnAtThePromptAndWhileOctaveAsks();
    void figuresCloseWithCloseAllAndWithARestart();

private:
    // The first window whose name matches, looked for until it shows or the time is up; with no
    // time, looked for once.
    QString figureWindow(const QString& title, int timeoutMs = 10000);
    // Resizes the window and waits until a strip along its new right and bottom edges shows
    // something other than one colour: the axes drawn anew at the new size.
    bool redrawnAfterResize(const QString& window, int width, int height, qint64* ms);

    QProcess m_xvfb;
    QString m_display;
};

void TestFigures::initTestCase()
{
    if (WindowHarness::octave().isEmpty())
        QSKIP("octave-cli is not installed");
    for (const char* name : {"Xvfb", "xdotool", "import"})
        if (tool(name).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(name))));
    // A display of our own, free on this machine.
    int number = 90 + int(QCoreApplication::applicationPid() % 500);
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    m_display = QStringLiteral(":%1").arg(number);
    m_xvfb.start(tool("Xvfb"), {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp")});
    QVERIFY(m_xvfb.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)),
                             10000);
    // Octave inherits it; this test's own window stays on the offscreen platform.
    qputenv("DISPLAY", m_display.toLatin1());
}

void TestFigures::cleanupTestCase()
{
    m_xvfb.terminate();
    m_xvfb.waitForFinished(5000);
}

QString TestFigures::figureWindow(const QString& title, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const QByteArray ids =
            run(tool("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), title});
        if (!ids.trimmed().isEmpty())
            return QString::fromLatin1(ids.trimmed().split('\n').first());
        if (clock.elapsed() >= timeoutMs)
            return {};
        QTest::qWait(100);
    }
}

bool TestFigures::redrawnAfterResize(const QString& window, int width, int height, qint64* ms)
{
    run(tool("xdotool"),
        {QStringLiteral("windowsize"), window, QString::number(width), QString::number(height)});
    QElapsedTimer clock;
    clock.start();
    QImage last;
    while (clock.elapsed() < 5000) {
        // Octave handles its figures' events while we wait here.
        QTest::qWait(50);
        QImage shot;
        shot.loadFromData(
            run(tool("import"), {QStringLiteral("-display"), m_display, QStringLiteral("-window"),
                                 window, QStringLiteral("png:-")}));
        last = shot;
        if (shot.width() != width || shot.height() < height * 4 / 5)
            continue;
        // The right spine and the bottom tick labels of the axes fall in this corner.
        const QRect corner(int(width * 0.80), int(shot.height() * 0.70), int(width * 0.18),
                           int(shot.height() * 0.25));
        const QRgb first = shot.pixel(corner.topLeft());
        for (int y = corner.top(); y <= corner.bottom(); ++y)
            for (int x = corner.left(); x <= corner.right(); ++x)
                if (shot.pixel(x, y) != first) {
                    *ms = clock.elapsed();
                    return true;
                }
    }
    if (qEnvironmentVariableIsSet("VANTREL_FIGURE_SHOT"))
        last.save(qEnvironmentVariable("VANTREL_FIGURE_SHOT"));
    return false;
}

void TestFigures::figureIsRedrawnAtThePromptAndWhileOctaveAsks_data()
{
    QTest::addColumn<bool>("handedOver");
    QTest::newRow("launched by the window") << false;
#ifdef Q_OS_LINUX
    QTest::newRow("handed over by the program's first stage") << true;
#endif
}

void TestFigures::figureIsRedrawnAtThePromptAndWhileOctaveAsks()
{
    QFETCH(bool, handedOver);
    WindowHarness w;
    if (handedOver)
        QVERIFY(w.openHandedOver("[Octave]\r\nExePath=" + WindowHarness::octave().toUtf8() +
                                 "\r\nLastDir=" + w.dir.path().toUtf8() + "\r\n"));
    else
        QVERIFY(w.open());
    QVERIFY(w.type(QStringLiteral("plot(sin(0:0.1:10)); drawnow;"), true, 60000));
    const QString window = figureWindow(QStringLiteral("^Figure 1"));
    QVERIFY2(!window.isEmpty(), "no figure window");
    qint64 ms = 0;
    // At the prompt: Octave waits for the next command and still redraws.
    QVERIFY(redrawnAfterResize(window, 800, 600, &ms));
    qInfo("redrawn at the prompt after %lld ms", ms);
    // While Octave asks.
    QVERIFY(w.type(QStringLiteral("x = input('')"), false));
    QTRY_COMPARE_WITH_TIMEOUT(w.form->session()->state(), OctaveSession::State::Asking, 10000);
    QVERIFY(redrawnAfterResize(window, 900, 700, &ms));
    qInfo("redrawn while Octave asks after %lld ms", ms);
    QVERIFY(w.type(QStringLiteral("1")));
    // And at the continuation prompt.
    QVERIFY(w.type(QStringLiteral("if true")));
    QCOMPARE(w.state(), psSecondary);
    QVERIFY(redrawnAfterResize(window, 700, 500, &ms));
    QVERIFY(w.type(QStringLiteral("end")));
}

void TestFigures::figuresCloseWithCloseAllAndWithARestart()
{
    WindowHarness w;
    QVERIFY(w.open());
    QVERIFY(
        w.type(QStringLiteral("figure; subplot(2,1,1); plot(1:3); subplot(2,1,2); plot(3:-1:1); "
                              "figure; plot(1:5); drawnow;"),
               true, 60000));
    QVERIFY(!figureWindow(QStringLiteral("^Figure 1")).isEmpty());
    QVERIFY(!figureWindow(QStringLiteral("^Figure 2")).isEmpty());
    QVERIFY(w.type(QStringLiteral("close all")));
    QTRY_VERIFY_WITH_TIMEOUT(figureWindow(QStringLiteral("^Figure"), 0).isEmpty(), 10000);

    QVERIFY(w.type(QStringLiteral("plot(1:3); drawnow;"), true, 60000));
    QVERIFY(!figureWindow(QStringLiteral("^Figure 1")).isEmpty());
    w.dialogs.questionAnswers = {QMessageBox::Yes};
    QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
    component<QAction>(w.form, "ActOctaveRestart")->trigger();
    QVERIFY(prompt.count() > 0 || prompt.wait(30000));
    QTRY_VERIFY_WITH_TIMEOUT(figureWindow(QStringLiteral("^Figure"), 0).isEmpty(), 10000);
}

QTEST_MAIN(TestFigures)
#include "tst_figures.moc"
