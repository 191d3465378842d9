/*
 * Drives a TDirectoryEdit with real key, mouse and focus events and checks the text it holds, the
 * signals it emits and the folder dialog it asks for. Qt Test runs each private slot as a test,
 * and a slot ending in _data first fills the table whose rows its namesake fetches one at a time.
 * The KeyPress and AcceptDirectory handlers get their value by reference and may change it, so
 * they are connected directly and run inside the emission. FakeDialogs stands in for the folder
 * dialog, and Window gives the focus tests a second control. Tests that depend on focus wait for
 * the window to become active first.
 */
#include "WidgetTests.h"

#include "widgets/Dialogs.h"
#include "widgets/TDirectoryEdit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// Answers the folder dialog without showing it and remembers how it was set up.
class FakeDialogs final : public IDialogs {
public:
    // The test sets confirm and answer before browsing; the fields below them are what the last
    // dialog looked like, with runs counting how many were asked for.
    bool confirm = false;
    QString answer;
    int runs = 0;
    QString title;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QString startFolder;
    bool showsHidden = false;

    // Neither this nor question opens a box, so a test that reaches them does not hang waiting for
    // a click.
    void information(QWidget*, const QString&, const QString&) override {}
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&) override
    {
        return QMessageBox::No;
    }
    // The dialog is only read, never executed, so browsing returns at once. On a cancel chosen is
    // left untouched; confirm with an empty answer is a separate case, which browse_data uses.
    bool runFileDialog(QFileDialog* dialog, QString* chosen) override
    {
        ++runs;
        title = dialog->windowTitle();
        mode = dialog->fileMode();
        startFolder = dialog->directory().absolutePath();
        showsHidden = dialog->filter().testFlag(QDir::Hidden);
        if (confirm)
            *chosen = answer;
        return confirm;
    }
};

// A window with the box and one other control to move the focus to.
struct Window {
    // A value member and the parent of the two controls, so it deletes them with itself; the
    // pointers below must not be deleted or used after the Window is gone.
    QWidget window;
    QLineEdit* other;
    TDirectoryEdit* edit;

    Window()
    {
        auto* layout = new QVBoxLayout(&window);
        // Created before the box because Qt's tab order follows creation: focusEntersAndExits
        // relies on one Tab from here reaching the box.
        other = new QLineEdit(&window);
        edit = new TDirectoryEdit(&window);
        layout->addWidget(other);
        layout->addWidget(edit);
        other->setFocus();
        window.show();
        // Activation is only requested here and comes later, so a test has to wait for the active
        // window before it trusts any focus.
        window.activateWindow();
    }
};

} // namespace

class TestDirectoryEdit : public QObject {
    Q_OBJECT

private slots:
    void directoryIsTheTextExactly_data();
    void directoryIsTheTextExactly();
    void settingTheSameTextKeepsTheCursor();
    void keyPressComesBeforeTheEdit_data();
    void keyPressComesBeforeTheEdit();
    void keyPressHandlerCanReplaceOrSwallow_data();
    void keyPressHandlerCanReplaceOrSwallow();
    void enterReachesKeyPressWhileCompleting();
    void browse_data();
    void browse();
    void browseSetsUpTheDialog();
    void focusEntersAndExits();
    void popupsAndOtherWindowsDoNotExit();
    void autoSelect_data();
    void autoSelect();
    void hintIsTheTooltipOfBothParts();
};

void TestDirectoryEdit::directoryIsTheTextExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("absolute") << QStringLiteral("/home/user/work");
    QTest::newRow("spaces kept") << QStringLiteral("  /tmp/a b  ");
    QTest::newRow("relative kept") << QStringLiteral("..");
    QTest::newRow("quote kept") << QStringLiteral("/tmp/it's");
    // Setting this row must clear the earlier text; typing it sends no key at all.
    QTest::newRow("empty") << QString();
}

void TestDirectoryEdit::directoryIsTheTextExactly()
{
    QFETCH(QString, text);
    TDirectoryEdit set;
    // Different text goes in first, so the second call has something to replace. Without it the
    // empty row would pass even if setting an empty directory did nothing.
    set.setDirectory(QStringLiteral("something else"));
    set.setDirectory(text);
    QCOMPARE(set.Directory(), text);
    QCOMPARE(set.lineEdit()->text(), text);

    TDirectoryEdit typed;
    QTest::keyClicks(typed.lineEdit(), text);
    QCOMPARE(typed.Directory(), text);
}

void TestDirectoryEdit::settingTheSameTextKeepsTheCursor()
{
    TDirectoryEdit edit;
    edit.setDirectory(QStringLiteral("/tmp/abc"));
    // QLineEdit::setText moves the cursor to the end even for equal text, which would be 8 here.
    // Finding it still at 2 shows that the repeated call left the line edit alone.
    edit.lineEdit()->setCursorPosition(2);
    QSignalSpy changed(edit.lineEdit(), &QLineEdit::textChanged);
    edit.setDirectory(QStringLiteral("/tmp/abc"));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(edit.lineEdit()->cursorPosition(), 2);
}

void TestDirectoryEdit::keyPressComesBeforeTheEdit_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("expected");
    // Key and text vary separately: the handler must see 13 for Enter whether the event carries
    // CR, LF or no text.
    QTest::newRow("return is CR") << int(Qt::Key_Return) << QStringLiteral("\r") << QChar(13);
    QTest::newRow("keypad enter is CR") << int(Qt::Key_Enter) << QStringLiteral("\r") << QChar(13);
    QTest::newRow("enter sent as LF is CR")
        << int(Qt::Key_Enter) << QStringLiteral("\n") << QChar(13);
    QTest::newRow("enter without text is CR") << int(Qt::Key_Return) << QString() << QChar(13);
    QTest::newRow("letter") << int(Qt::Key_X) << QStringLiteral("x") << QChar(u'x');
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << QStringLiteral("\b") << QChar(8);
}

void TestDirectoryEdit::keyPressComesBeforeTheEdit()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(QChar, expected);
    TDirectoryEdit edit;
    edit.setDirectory(QStringLiteral("/tmp"));
    QList<QChar> keys;
    // The directory as it stands while the handler runs. Were the signal emitted after the edit,
    // the letter row would record /tmpx and the backspace row /tm instead of /tmp.
    QStringList textsSeen;
    connect(
        &edit, &TDirectoryEdit::KeyPress, this,
        [&](QChar& k) {
            keys << k;
            textsSeen << edit.Directory();
        },
        Qt::DirectConnection);
    // Built by hand because QTest::keyClick derives the text from the key, which would rule out
    // the LF and the empty text rows. sendEvent delivers before it returns, so the lists can be
    // compared at once.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(edit.lineEdit(), &press);
    QCOMPARE(keys, QList<QChar>{expected});
    QCOMPARE(textsSeen, QStringList{QStringLiteral("/tmp")});
}

void TestDirectoryEdit::keyPressHandlerCanReplaceOrSwallow_data()
{
    QTest::addColumn<QChar>("replacement");
    QTest::addColumn<QString>("result");
    QTest::newRow("unchanged") << QChar(u'a') << QStringLiteral("/tmpa");
    QTest::newRow("replaced") << QChar(u'z') << QStringLiteral("/tmpz");
    // A null QChar is how a handler swallows the key: nothing is inserted and the text stays /tmp.
    QTest::newRow("swallowed") << QChar() << QStringLiteral("/tmp");
}

void TestDirectoryEdit::keyPressHandlerCanReplaceOrSwallow()
{
    QFETCH(QChar, replacement);
    QFETCH(QString, result);
    TDirectoryEdit edit;
    edit.setDirectory(QStringLiteral("/tmp"));
    connect(
        &edit, &TDirectoryEdit::KeyPress, this, [&](QChar& k) { k = replacement; },
        Qt::DirectConnection);
    // Without Shift this types a lower-case a, so the first row writes back the same character and
    // gets /tmpa.
    QTest::keyClick(edit.lineEdit(), Qt::Key_A);
    QCOMPARE(edit.Directory(), result);
}

void TestDirectoryEdit::enterReachesKeyPressWhileCompleting()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Both folders begin with the typed "al", so the completer has two matches to list and neither
    // is typed out in full.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("alpha")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("alps")));
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.edit->lineEdit()->setFocus();
    QTRY_VERIFY(w.edit->lineEdit()->hasFocus());
    QList<QChar> keys;
    connect(
        w.edit, &TDirectoryEdit::KeyPress, this, [&](QChar& k) { keys << k; },
        Qt::DirectConnection);
    // Typed at once, like a paste: the completer still pops up once the folder is read.
    QTest::keyClicks(w.edit->lineEdit(), dir.path() + QStringLiteral("/al"));
    QCompleter* completer = w.edit->lineEdit()->completer();
    QVERIFY(completer);
    QTRY_VERIFY_WITH_TIMEOUT(completer->popup()->isVisible(), 10000);
    // Drops the characters of the typed path, so that only the Enter below is compared.
    keys.clear();
    // Sent to the popup, not the line edit, since an open popup is what receives the keys. The box
    // must still report it, once, as 13.
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    QCOMPARE(keys, QList<QChar>{QChar(13)});
}

void TestDirectoryEdit::browse_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("answer");
    // An empty string leaves the value alone, so clearing it needs the marker <empty>.
    QTest::addColumn<QString>("handlerValue"); // what the handler turns the value into
    QTest::addColumn<int>("accepts");
    QTest::addColumn<QString>("shown");
    QTest::newRow("confirm") << true << QStringLiteral("/srv/data") << QString() << 1
                             << QStringLiteral("/srv/data");
    QTest::newRow("handler changes value")
        << true << QStringLiteral("/srv/data") << QStringLiteral("/srv/other") << 1
        << QStringLiteral("/srv/other");
    // The signal is still emitted once, but an emptied value vetoes the change and the box keeps
    // /start.
    QTest::newRow("handler empties value")
        << true << QStringLiteral("/srv/data") << QStringLiteral("<empty>") << 1
        << QStringLiteral("/start");
    QTest::newRow("cancel") << false << QStringLiteral("/srv/data") << QString() << 0
                            << QStringLiteral("/start");
    QTest::newRow("confirm without a folder")
        << true << QString() << QString() << 0 << QStringLiteral("/start");
}

void TestDirectoryEdit::browse()
{
    QFETCH(bool, confirm);
    QFETCH(QString, answer);
    QFETCH(QString, handlerValue);
    QFETCH(int, accepts);
    QFETCH(QString, shown);
    // Declared before the box, so it is destroyed after the box that holds a pointer to it.
    FakeDialogs dialogs;
    dialogs.confirm = confirm;
    dialogs.answer = answer;
    TDirectoryEdit edit;
    edit.setDialogs(&dialogs);
    edit.setDirectory(QStringLiteral("/start"));
    QStringList received;
    connect(
        &edit, &TDirectoryEdit::AcceptDirectory, this,
        [&](QString& value) {
            received << value;
            if (handlerValue == QStringLiteral("<empty>"))
                value.clear();
            else if (!handlerValue.isEmpty())
                value = handlerValue;
        },
        Qt::DirectConnection);
    QTest::mouseClick(edit.button(), Qt::LeftButton);
    QCOMPARE(dialogs.runs, 1);
    QCOMPARE(received.size(), accepts);
    // Guarded because constFirst needs a non-empty list, and the rows with no accept leave it
    // empty.
    if (accepts)
        QCOMPARE(received.constFirst(), QDir::toNativeSeparators(answer));
    QCOMPARE(edit.Directory(), QDir::toNativeSeparators(shown));
}

void TestDirectoryEdit::browseSetsUpTheDialog()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FakeDialogs dialogs;
    TDirectoryEdit edit;
    edit.setDialogs(&dialogs);
    edit.setDialogTitle(QStringLiteral("Current directory"));
    edit.setDirectory(dir.path());
    edit.browse();
    QCOMPARE(dialogs.title, QStringLiteral("Current directory"));
    QCOMPARE(dialogs.mode, QFileDialog::Directory);
    QCOMPARE(dialogs.startFolder, QDir(dir.path()).absolutePath());
    QVERIFY(!dialogs.showsHidden);

    edit.setShowHidden(true);
    // For a folder that does not exist the test asks only that the dialog starts somewhere else,
    // not where.
    edit.setDirectory(dir.filePath(QStringLiteral("missing")));
    edit.browse();
    QVERIFY(dialogs.showsHidden);
    QVERIFY(dialogs.startFolder != QDir(dir.filePath(QStringLiteral("missing"))).absolutePath());
}

void TestDirectoryEdit::focusEntersAndExits()
{
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    QTRY_VERIFY(w.other->hasFocus());
    QSignalSpy entered(w.edit, &TDirectoryEdit::Enter);
    QSignalSpy exited(w.edit, &TDirectoryEdit::Exit);

    QTest::keyClick(w.other, Qt::Key_Tab);
    QTRY_VERIFY(w.edit->lineEdit()->hasFocus());
    QCOMPARE(entered.count(), 1);
    QCOMPARE(exited.count(), 0);

    // Clicking the browse part is still inside the box.
    w.edit->button()->setFocus();
    QCOMPARE(exited.count(), 0);

    w.other->setFocus();
    QTRY_VERIFY(w.other->hasFocus());
    // One Enter and one Exit for the whole visit, although the focus passed through two widgets
    // inside the box.
    QCOMPARE(entered.count(), 1);
    QCOMPARE(exited.count(), 1);
}

void TestDirectoryEdit::popupsAndOtherWindowsDoNotExit()
{
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.edit->setFocus();
    QTRY_VERIFY(w.edit->lineEdit()->hasFocus());
    // Attached after the box has the focus, so the entry above is not counted and both counts must
    // stay at zero through the menu, the second window and the return.
    QSignalSpy entered(w.edit, &TDirectoryEdit::Enter);
    QSignalSpy exited(w.edit, &TDirectoryEdit::Exit);

    QMenu menu;
    menu.addAction(QStringLiteral("Copy"));
    // popup returns at once, where exec would block until the menu closed.
    menu.popup(w.edit->mapToGlobal(QPoint(5, 5)));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    menu.close();
    QTRY_VERIFY(!menu.isVisible());

    QWidget second;
    auto* secondEdit = new QLineEdit(&second);
    second.show();
    second.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&second));
    secondEdit->setFocus();
    QTRY_VERIFY(secondEdit->hasFocus());
    w.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    QTRY_VERIFY(w.edit->lineEdit()->hasFocus());

    QCOMPARE(exited.count(), 0);
    QCOMPARE(entered.count(), 0);
}

void TestDirectoryEdit::autoSelect_data()
{
    QTest::addColumn<bool>("autoSelect");
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("selected");
    QTest::newRow("tab key") << true << int(Qt::TabFocusReason) << true;
    QTest::newRow("set by the program") << true << int(Qt::OtherFocusReason) << true;
    // A mouse press places the cursor itself, so no selection is expected although the option is
    // on.
    QTest::newRow("mouse press") << true << int(Qt::MouseFocusReason) << false;
    QTest::newRow("switched off") << false << int(Qt::OtherFocusReason) << false;
}

void TestDirectoryEdit::autoSelect()
{
    QFETCH(bool, autoSelect);
    QFETCH(int, reason);
    QFETCH(bool, selected);
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    // The focus must start elsewhere: setFocus on a widget that already has it sends no focus
    // event, and the selection depends on that event.
    QTRY_VERIFY(w.other->hasFocus());
    w.edit->setAutoSelect(autoSelect);
    w.edit->setDirectory(QStringLiteral("/home/user/work"));
    w.edit->lineEdit()->setFocus(Qt::FocusReason(reason));
    QTRY_VERIFY(w.edit->lineEdit()->hasFocus());
    QCOMPARE(w.edit->lineEdit()->selectedText(),
             selected ? QStringLiteral("/home/user/work") : QString());
}

void TestDirectoryEdit::hintIsTheTooltipOfBothParts()
{
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.edit->setHint(QStringLiteral("Current Octave directory"));
    QCOMPARE(w.edit->toolTip(), QStringLiteral("Current Octave directory"));
    for (QWidget* part :
         {static_cast<QWidget*>(w.edit->lineEdit()), static_cast<QWidget*>(w.edit->button())}) {
        // Hidden before each part, or the tooltip left from the line edit would let the button
        // pass without showing its own.
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        const QPoint at = part->rect().center();
        QHelpEvent hover(QEvent::ToolTip, at, part->mapToGlobal(at));
        QApplication::sendEvent(part, &hover);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Current Octave directory"));
    }
    // Hint and tooltip are one value: set through QWidget, it reads back through Hint.
    w.edit->setToolTip(QStringLiteral("/srv"));
    QCOMPARE(w.edit->Hint(), QStringLiteral("/srv"));
}

// Needs a QApplication to exist already, since the tests create widgets. The result is 0 when all
// tests pass.
int runDirectoryEditTests(int argc, char** argv)
{
    TestDirectoryEdit tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "TestDirectoryEdit.moc"
