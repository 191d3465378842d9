// The documentation pane in the real window against the real Octave and its manual: `doc` at
// the prompt (through the real forwarder), help texts of functions the manual lacks, names that
// are no names, Back, Forward and links, F1 in the console and the editor, a missing manual, and
// `more on` with a long help text.
#include "Components.h"
#include "editor/EditorHost.h"
#include "editor/EditorPane.h"
#include "editor/ScriptEditor.h"
#include "help/DocBrowser.h"
#include "help/DocTopic.h"
#include "help/HelpBrowser.h"
#include "help/OctaveManual.h"
#include "session/OctaveSession.h"
#include "WindowHarness.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenuBar>
#include <QTextBlock>
#include <QToolButton>

namespace {

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A window whose Octave reaches it through the real `vantrel --doc`, started in dir.
bool openWindow(WindowHarness& w, const QString& dir, std::function<QString()> manual = nullptr)
{
    if (!QDir().mkpath(dir) ||
        !writeBytes(w.iniPath(), "[Octave]\r\nLastDir=" + dir.toUtf8() + "\r\n"))
        return false;
    TMainForm::Options options;
    options.dialogs = &w.dialogs;
    options.iniFileName = w.iniPath();
    options.octaveCandidates = {WindowHarness::octave()};
    w.form = std::make_unique<TMainForm>(options);
    w.form->session()->setExtraEnvironment(
        w.form->editorHost()->octaveEnvironment(QStringLiteral(VANTREL_EXE)));
    if (manual)
        w.form->docBrowser()->setManualLocator(std::move(manual));
    QSignalSpy prompt(w.form.get(), &TMainForm::promptShown);
    w.form->showFirstTime();
    return prompt.count() > 0 || prompt.wait(20000);
}

QString pageText(DocBrowser* doc)
{
    return doc->browser()->toPlainText();
}

// Clicks the first link of the page whose target contains part, as a person would.
bool clickLink(HelpBrowser* browser, const QString& part)
{
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().anchorHref().contains(part))
                continue;
            QTextCursor cursor(browser->document());
            cursor.setPosition(fragment.position() + fragment.length() / 2);
            browser->ensureCursorVisible();
            browser->setTextCursor(cursor);
            browser->ensureCursorVisible();
            const QPoint at = browser->cursorRect(cursor).center();
            QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
            return true;
        }
    }
    return false;
}

} // namespace

class TestDocWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (WindowHarness::octave().isEmpty())
            QSKIP("octave-cli is not installed");
        // The manual's collection goes to a cache folder of the tests'.
        QStandardPaths::setTestModeEnabled(true);
    }

    void docAtThePromptShowsThePages();
    void namesTheManualLacksShowTheirHelpText();
    void namesThatAreNoNamesNeverReachOctave();
    void backForwardAndLinks();
    void f1InTheConsoleAndTheEditor();
    void aMissingManualIsSaidAndHelpTextsStillCome();
    void aLongHelpWithMoreOnDoesNotWedge();
};

void TestDocWindow::docAtThePromptShowsThePages()
{
    WindowHarness w;
    QVERIFY(openWindow(w, w.dir.filePath(QStringLiteral("work"))));
    DocBrowser* doc = w.form->docBrowser();
    QVERIFY(!doc->isPaneVisible());
    // Vantrel's doc.m takes the place of Octave's own without a warning at the start.
    QVERIFY2(!w.text().contains(QStringLiteral("shadows")), qPrintable(w.text()));

    const int rowsBefore = w.console()->model().lastUsedRow();
    QVERIFY(w.type(QStringLiteral("doc sin")));
    QTRY_VERIFY_WITH_TIMEOUT(
        doc->browser()->source().toString().contains(QStringLiteral("Trigonometry.html#index-sin")),
        15000);
    QVERIFY(doc->isPaneVisible());
    QVERIFY(pageText(doc).contains(QStringLiteral("Compute the sine for each element")));
    // The manual went to the pane, not into the console.
    QVERIFY(w.console()->model().lastUsedRow() - rowsBefore < 4);
    QVERIFY(!pageText(doc).contains(QChar(0xb6)));

    // doc alone: the manual's start page.
    QVERIFY(w.type(QStringLiteral("doc")));
    QTRY_VERIFY_WITH_TIMEOUT(
        doc->browser()->source().toString().endsWith(QStringLiteral("octave.html/index.html")),
        15000);
    QVERIFY(pageText(doc).contains(QStringLiteral("GNU Octave")));

    // The index box completes from the manual's keywords and opens what it names.
    QTRY_VERIFY_WITH_TIMEOUT(doc->manual()->keywords().size() > 1000, 15000);
    QVERIFY(doc->manual()->keywords().contains(QStringLiteral("cellfun")));
    auto* index = component<QLineEdit>(w.form, "EDDocIndex");
    index->setText(QStringLiteral("cellfun"));
    QTest::keyClick(index, Qt::Key_Return);
    QTRY_VERIFY(doc->browser()->source().fragment() == QStringLiteral("index-cellfun"));

    // Help -> Documentation shows the pane again once it was closed.
    doc->dock()->close();
    QTRY_VERIFY(!doc->isPaneVisible());
    component<QAction>(w.form, "MenuHelpDoc")->trigger();
    QVERIFY(doc->isPaneVisible());
    QVERIFY(doc->browser()->source().fragment() == QStringLiteral("index-cellfun"));
}

void TestDocWindow::namesTheManualLacksShowTheirHelpText()
{
    WindowHarness w;
    const QString dir = w.dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(writeBytes(dir + QStringLiteral("/myfun.m"),
                       "% MYFUN adds one, <b>not bold</b>\n%  y = myfun(x)\n"
                       "function y = myfun(x)\n  y = x + 1;\nend\n"));
    QVERIFY(writeBytes(dir + QStringLiteral("/tfun.m"),
                       "## -*- texinfo -*-\n## @deftypefn {} {@var{y} =} tfun (@var{x})\n"
                       "## Return @var{x} plus @code{1}.\n## @seealso{sin, myfun}\n"
                       "## @end deftypefn\nfunction y = tfun(x)\n  y = x + 1;\nend\n"));
    QVERIFY(openWindow(w, dir));
    DocBrowser* doc = w.form->docBrowser();

    QVERIFY(w.type(QStringLiteral("doc myfun")));
    QTRY_VERIFY_WITH_TIMEOUT(pageText(doc).contains(QStringLiteral("MYFUN adds one")), 15000);
    // Plain help text is shown as written.
    QVERIFY(pageText(doc).contains(QStringLiteral("<b>not bold</b>")));
    QVERIFY(doc->browser()->toHtml().contains(QStringLiteral("<pre")));

    QVERIFY(w.type(QStringLiteral("doc tfun")));
    QTRY_VERIFY_WITH_TIMEOUT(pageText(doc).contains(QStringLiteral("Return x plus 1")), 15000);
    QVERIFY(!pageText(doc).contains(QStringLiteral("texinfo")));
    // Its See also names are links: to the manual, and to another help text.
    QVERIFY(clickLink(doc->browser(), QStringLiteral("vantrel-doc:sin")));
    QTRY_VERIFY_WITH_TIMEOUT(doc->browser()->source().fragment() == QStringLiteral("index-sin"),
                             15000);
    doc->browser()->backward();
    QTRY_VERIFY(pageText(doc).contains(QStringLiteral("Return x plus 1")));
    QVERIFY(clickLink(doc->browser(), QStringLiteral("vantrel-doc:myfun")));
    QTRY_VERIFY_WITH_TIMEOUT(pageText(doc).contains(QStringLiteral("MYFUN adds one")), 15000);

    // A name Octave does not know either.
    QVERIFY(w.type(QStringLiteral("doc no_such_function_here")));
    QTRY_VERIFY_WITH_TIMEOUT(pageText(doc).contains(QStringLiteral("knows no function")), 15000);
    // The hidden queries left nothing in the workspace.
    QVERIFY(w.type(QStringLiteral("disp(numel(who))")));
    QVERIFY2(w.lines().contains(QStringLiteral("0")), qPrintable(w.text()));
}

void TestDocWindow::namesThatAreNoNamesNeverReachOctave()
{
    WindowHarness w;
    const QString dir = w.dir.filePath(QStringLiteral("work"));
    QVERIFY(openWindow(w, dir));
    DocBrowser* doc = w.form->docBrowser();
    // Quotes for Octave and for the shell that doc.m's system() runs.
    QVERIFY(w.type(QStringLiteral("doc(\"x'); system('touch X1'); ('\")")));
    QTRY_VERIFY_WITH_TIMEOUT(pageText(doc).contains(QStringLiteral("is not the name")), 15000);
    QVERIFY(pageText(doc).contains(QStringLiteral("system('touch X1')")));
    QVERIFY(w.type(QStringLiteral("doc(\"a$(touch X2)`touch X3`\")")));
    QTRY_VERIFY_WITH_TIMEOUT(pageText(doc).contains(QStringLiteral("a$(touch X2)")), 15000);
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/X1")));
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/X2")));
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/X3")));
    QVERIFY(!doc->pendingLookup());
    // What is no string at all is doc.m's own error, in the console.
    QVERIFY(w.type(QStringLiteral("doc(42)")));
    QTRY_VERIFY(w.text().contains(QStringLiteral("doc: NAME must be a string")));
}

void TestDocWindow::backForwardAndLinks()
{
    WindowHarness w;
    QVERIFY(openWindow(w, w.dir.filePath(QStringLiteral("work"))));
    DocBrowser* doc = w.form->docBrowser();
    HelpBrowser* page = doc->browser();
    doc->showTopic(QStringLiteral("sin"));
    QTRY_VERIFY(page->source().fragment() == QStringLiteral("index-sin"));
    const QUrl sin = page->source();
    // A link of the manual's page, to another page of it.
    QVERIFY(clickLink(page, QStringLiteral("Sums-and-Products.html")));
    QTRY_VERIFY(page->source().path().endsWith(QStringLiteral("Sums-and-Products.html")));
    QVERIFY(pageText(doc).contains(QStringLiteral("Sums and Products")));
    auto* back = component<QToolButton>(w.form, "TBDocBack");
    auto* forward = component<QToolButton>(w.form, "TBDocForward");
    QVERIFY(back->isEnabled());
    QVERIFY(!forward->isEnabled());
    QTest::mouseClick(back, Qt::LeftButton);
    QTRY_COMPARE(page->source(), sin);
    QVERIFY(pageText(doc).contains(QStringLiteral("Compute the sine")));
    QVERIFY(forward->isEnabled());
    QTest::mouseClick(forward, Qt::LeftButton);
    QTRY_VERIFY(page->source().path().endsWith(QStringLiteral("Sums-and-Products.html")));
    // Home: the start page.
    QTest::mouseClick(component<QToolButton>(w.form, "TBDocHome"), Qt::LeftButton);
    QTRY_VERIFY(page->source().path().endsWith(QStringLiteral("index.html")));
}

void TestDocWindow::f1InTheConsoleAndTheEditor()
{
    WindowHarness w;
    QVERIFY(openWindow(w, w.dir.filePath(QStringLiteral("work"))));
    DocBrowser* doc = w.form->docBrowser();
    w.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));

    // In the console: the name before the cursor of the line being typed.
    w.console()->setFocus();
    QTest::keyClicks(w.console(), QStringLiteral("x = cos"));
    QTest::keyClick(w.console(), Qt::Key_F1);
    QTRY_VERIFY(doc->browser()->source().fragment() == QStringLiteral("index-cos"));
    // The line is still there, unsent.
    QCOMPARE(QString::fromStdString(w.console()->model().inputText()), QStringLiteral("x = cos"));

    // In the editor: the name at its cursor.
    QVERIFY(w.form->openInEditor(QString()));
    ScriptEditor* e = w.form->editorHost()->pane()->currentEditor();
    e->setText(QStringLiteral("y = 1;\nz = tan(y);\n"));
    e->setCursorPosition(1, 5);
    e->setFocus();
    QTRY_VERIFY(e->hasFocus());
    QTest::keyClick(e, Qt::Key_F1);
    QTRY_VERIFY(doc->browser()->source().fragment() == QStringLiteral("index-tan"));
    // A selection is taken as it is.
    e->setSelection(0, 0, 0, 1);
    QTest::keyClick(e, Qt::Key_F1);
    QTRY_VERIFY_WITH_TIMEOUT(pageText(doc).contains(QStringLiteral("knows no function")), 15000);
}

void TestDocWindow::aMissingManualIsSaidAndHelpTextsStillCome()
{
    WindowHarness w;
    QVERIFY(openWindow(w, w.dir.filePath(QStringLiteral("work")),
                       [&w] { return w.dir.filePath(QStringLiteral("none.qch")); }));
    DocBrowser* doc = w.form->docBrowser();
    QVERIFY(w.type(QStringLiteral("doc")));
    QTRY_VERIFY_WITH_TIMEOUT(pageText(doc).contains(QStringLiteral("is not installed")), 15000);
    // sin's own help text, from Octave.
    QVERIFY(w.type(QStringLiteral("doc sin")));
    QTRY_VERIFY_WITH_TIMEOUT(pageText(doc).contains(QStringLiteral("Compute the sine")), 15000);
    QCOMPARE(doc->browser()->source().scheme(), QStringLiteral("vantrel-doc"));
    // Another Octave, with its manual: the next request finds it.
    const QString manual = doc_topic::manualFor(WindowHarness::octave());
    if (manual.isEmpty())
        return;
    doc->setManualLocator([manual] { return manual; });
    QVERIFY(w.type(QStringLiteral("doc")));
    QTRY_VERIFY_WITH_TIMEOUT(
        doc->browser()->source().toString().endsWith(QStringLiteral("octave.html/index.html")),
        15000);
}

void TestDocWindow::aLongHelpWithMoreOnDoesNotWedge()
{
    WindowHarness w;
    QVERIFY(openWindow(w, w.dir.filePath(QStringLiteral("work"))));
    QVERIFY(w.type(QStringLiteral("more on")));
    QVERIFY(w.type(QStringLiteral("help plot"), true, 20000));
    // help stays in the console, as in a terminal.
    QVERIFY(w.text().contains(QStringLiteral("Produce 2-D plots")));
    QVERIFY(!w.form->docBrowser()->isPaneVisible());
    QVERIFY(w.type(QStringLiteral("disp(rand(300,1)>2)"), true, 20000));
    QVERIFY(w.type(QStringLiteral("disp(6*7)")));
    QVERIFY2(w.lines().contains(QStringLiteral("42")), qPrintable(w.text().right(300)));
    QCOMPARE(w.form->session()->state(), OctaveSession::State::Prompt);
}

QTEST_MAIN(TestDocWindow)
#include "tst_docwindow.moc"
