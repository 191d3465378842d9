// The window's conversation with the real Octave where Octave itself tries to break it: printed
// prompts, lines typed ahead of a question, a question at start, the user's own prompts, a hidden
// query that comes too late, an Octave killed before it greets.
#include "Components.h"
#include "WindowHarness.h"
#include "workspace/TWorkspaceView.h"
#include "workspace/WorkspaceModel.h"

#include <csignal>
#include <QDir>
#include <QFile>
#include <QTimer>

namespace {

bool writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

QStringList workspaceNames(const TMainForm& form)
{
    QStringList out;
    for (const WorkspaceVariable& v :
         component<TWorkspaceView>(form, "LVWorkspace")->workspaceModel()->variables())
        out << v.name;
    return out;
}

// Types a command and waits until the Workspace pane has taken the listing that follows it.
bool typeAndList(WindowHarness& w, const QString& command)
{
    QSignalSpy listed(w.form.get(), &TMainForm::workspaceListed);
    return w.type(command) && (listed.count() > 0 || listed.wait(20000));
}

// Types lines one after another without waiting for Octave in between.
void typeAhead(WindowHarness& w, const QStringList& lines)
{
    for (const QString& line : lines) {
        QTest::keyClicks(w.console(), line);
        QTest::keyClick(w.console(), Qt::Key_Return);
    }
}

// Starts the window in a folder of its own whose .octaverc is rc.
bool openWithRc(WindowHarness& w, const QByteArray& rc, bool waitForPrompt = true)
{
    const QString folder = w.dir.filePath(QStringLiteral("home"));
    return QDir().mkpath(folder) && writeText(folder + QStringLiteral("/.octaverc"), rc) &&
           w.open("[Octave]\r\nLastDir=" + folder.toUtf8() + "\r\n", waitForPrompt);
}

} // namespace

class TestProtocolWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!WindowHarness::octave().isEmpty(), "octave-cli is not on the PATH");
        // The Workspace pane's queries need Vantrel's Octave functions.
        qputenv("VANTREL_OCTAVE_DIR", VANTREL_OCTAVE_FUNCTIONS);
    }

    void printedPromptsAreText_data()
    {
        QTest::addColumn<QString>("print");
        // The prompt string as Octave returns it, and as a program could fill it in by hand.
        QTest::newRow("the prompt string") << QStringLiteral("disp(builtin('PS1'))");
        QTest::newRow("the prompt string filled in")
            << QStringLiteral("disp(strrep(strrep(builtin('PS1'), '\\#', '7'), '\\w', pwd))");
        QTest::newRow("the command line") << QStringLiteral("disp(strjoin(argv(), ' '))");
        QTest::newRow("the process's command line")
            << QStringLiteral("disp(fileread('/proc/self/cmdline'))");
    }

    void printedPromptsAreText()
    {
        QFETCH(QString, print);
        WindowHarness w;
        QVERIFY(w.open());
        QVERIFY(typeAndList(w, QStringLiteral("before = 1;")));
        QSignalSpy prompts(w.form.get(), &TMainForm::promptShown);
        QVERIFY(w.type(print + QStringLiteral("; pause(1); disp('AFTER')")));
        // One prompt, after everything the command printed.
        QCOMPARE(prompts.count(), 1);
        QTRY_VERIFY(w.lines().contains(QStringLiteral("AFTER")));
        QStringList lines = w.lines();
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        QCOMPARE(lines.value(lines.size() - 1), QStringLiteral("AFTER"));
        QCOMPARE(w.form->session()->state(), OctaveSession::State::Prompt);
        // And the conversation goes on: answers in their place, the Workspace listed.
        QVERIFY(typeAndList(w, QStringLiteral("x = builtin('PS1'); disp(6*7)")));
        QVERIFY(w.lines().contains(QStringLiteral("42")));
        QVERIFY(typeAndList(w, QStringLiteral("y = 2;")));
        QTRY_VERIFY(workspaceNames(*w.form).contains(QStringLiteral("x")));
        QVERIFY(workspaceNames(*w.form).contains(QStringLiteral("y")));
    }

    void linesTypedAheadOfAQuestionKeepTheirOrder()
    {
        WindowHarness w;
        QVERIFY(w.open());
        QSignalSpy prompts(w.form.get(), &TMainForm::promptShown);
        typeAhead(w, {QStringLiteral("y = input('')"), QStringLiteral("6"),
                      QStringLiteral("disp(y*10)")});
        QTRY_VERIFY_WITH_TIMEOUT(w.lines().contains(QStringLiteral("60")), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(w.form->session()->state(), OctaveSession::State::Prompt, 20000);
        QVERIFY(w.type(QStringLiteral("disp(y)")));
        QVERIFY(w.lines().contains(QStringLiteral("6")));
        // The answer was an answer, not a command of its own.
        QVERIFY(!w.text().contains(QStringLiteral("ans = 6")));
    }

    void aQuestionAtStartCanBeAnswered()
    {
        WindowHarness w;
        QVERIFY(openWithRc(w, "v = input('rc asks: ');\n", false));
        QTRY_COMPARE_WITH_TIMEOUT(w.form->session()->state(), OctaveSession::State::Asking, 20000);
        QVERIFY(w.text().contains(QStringLiteral("rc asks: ")));
        QVERIFY(w.type(QStringLiteral("5")));
        QTRY_COMPARE(w.form->session()->state(), OctaveSession::State::Prompt);
        QVERIFY(w.type(QStringLiteral("disp(v*2)")));
        QVERIFY(w.lines().contains(QStringLiteral("10")));
    }

    void theUsersOwnPromptKeepsWorking_data()
    {
        QTest::addColumn<QByteArray>("rc");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("told");
        QTest::newRow("set at the prompt")
            << QByteArray() << QStringLiteral("PS1('octave> ')") << QStringLiteral("octave> ")
            << QStringLiteral("octave> ");
        QTest::newRow("set with escapes at the prompt")
            << QByteArray() << QStringLiteral("PS1('[\\#] ')") << QStringLiteral("] ")
            << QStringLiteral("[\\#] ");
        QTest::newRow("set by .octaverc") << QByteArray("PS1('rc> ');\n") << QString()
                                          << QStringLiteral("rc> ") << QStringLiteral("rc> ");
    }

    void theUsersOwnPromptKeepsWorking()
    {
        QFETCH(QByteArray, rc);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, told);
        WindowHarness w;
        QVERIFY(rc.isEmpty() ? w.open() : openWithRc(w, rc));
        if (!typed.isEmpty())
            QVERIFY(w.type(typed));
        QCOMPARE(w.form->session()->state(), OctaveSession::State::Prompt);
        // The user's text shows, the prompt still counts as one.
        QVERIFY(typeAndList(w, QStringLiteral("z = 3;")));
        QCOMPARE(w.form->session()->state(), OctaveSession::State::Prompt);
        QVERIFY2(w.text().contains(shown), qPrintable(w.text().right(300)));
        QTRY_VERIFY(workspaceNames(*w.form).contains(QStringLiteral("z")));
        // PS1 tells the user's prompt, and a wrong one is Octave's own error.
        QVERIFY(w.type(QStringLiteral("p = PS1(); disp(['<' p '>'])")));
        QVERIFY2(w.text().contains(u'<' + told + u'>'), qPrintable(w.text().right(300)));
        QVERIFY(w.type(QStringLiteral("PS1(5)")));
        QVERIFY(w.text().contains(QStringLiteral("error: PS1:")));
        // clear all keeps it, and the continuation prompt too.
        QVERIFY(w.type(QStringLiteral("clear all")));
        QVERIFY(w.type(QStringLiteral("PS2('more> ')")));
        QVERIFY(w.type(QStringLiteral("for i = 1:2")));
        QCOMPARE(w.state(), psSecondary);
        QVERIFY(w.type(QStringLiteral("end")));
        QCOMPARE(w.state(), psPrimary);
        QVERIFY(component<QAction>(w.form, "ActOctaveInterrupt")->isEnabled() == false);
        QVERIFY(w.form->close());
        QVERIFY(w.dialogs.informations.isEmpty());
    }

    void aLineTypedAfterALateQueryShowsOnce()
    {
        WindowHarness w;
        QVERIFY(w.open());
        bool told = false;
        QVERIFY(w.form->session()->query(
            "pause(1)", [&](const QByteArray&, bool) { told = true; }, 50));
        QTRY_VERIFY(told);
        QCOMPARE(w.form->session()->state(), OctaveSession::State::Running);
        QVERIFY(w.type(QStringLiteral("disp('once' + 0)")));
        QTRY_VERIFY(w.text().contains(QStringLiteral("111")));
        QCOMPARE(w.text().count(QStringLiteral("disp('once' + 0)")), 1);
    }

    void anOctaveKilledBeforeItGreetsIsToldSo()
    {
        WindowHarness w;
        const QString killed = w.dir.filePath(QStringLiteral("killed"));
        QVERIFY(writeScript(killed, "#!/bin/sh\nkill -9 $$\n"));
        w.dialogs.fileAnswers = {WindowHarness::octave()};
        QVERIFY(w.open("[Octave]\r\nExePath=" + killed.toUtf8() + "\r\n"));
        QCOMPARE(w.dialogs.informationTexts().value(0),
                 QStringLiteral("The program ended before it greeted as GNU Octave: it was ended "
                                "by signal 9"));
        QCOMPARE(w.state(), psPrimary);
    }
};

QTEST_MAIN(TestProtocolWindow)
#include "tst_protocolwindow.moc"
