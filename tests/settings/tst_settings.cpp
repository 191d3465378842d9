/*
 * Checks, on exact file bytes, an INI reader and writer, the settings store built on it, and a
 * function that places a stored window rectangle on the screens. Document tests parse a text,
 * change it and compare what is serialized; store tests run a Session, whose fake window hands the
 * store accessors to its fields and whose two handlers exchange a pair of strings with it. A store
 * test usually writes a file, restores, changes the window, saves, and compares the file or a
 * second Session with what is expected. Restoring comes before saving, because a save depends on
 * what the restore read. The tests share one temporary folder and a counter that gives each its
 * own file name.
 */
#include "settings/IniDocument.h"
#include "settings/TIniPropStorage.h"
#include "settings/WindowPlacement.h"

#include <atomic>
#include <map>
#include <memory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using Op = QByteArrayList; // section, key, value

// The order here is the order of the keys in a file saved for the first time, so it has to agree
// with kExample. A name without a dot belongs to the main component, so Height becomes
// MainForm_Height. LBHistory.Items is a list and goes to a section of its own instead of a line
// under [GUI].
const QString kLayout = QStringLiteral("FLBBrowser.Height;Height;LBHistory.Height;Left;"
                                       "PanelWork.Width;Top;Width;WindowState;LBHistory.Items");

// The few published properties of the main window that the store needs, without any widget.
struct FakeWindow {
    // These starting values are what a restore leaves behind for keys the file lacks. The rows of
    // restore_data expect 10, 20, 640 and 480, and saveRepairs expects a left of 10, so a change
    // here has to be made there too.
    int browserHeight = 100;
    int height = 480;
    int historyHeight = 110;
    int left = 10;
    int panelWidth = 150;
    int top = 20;
    int width = 640;
    QString windowState = QStringLiteral("wsNormal");
    QStringList history;
    // A member because getList returns a reference to it; a local variable would be gone by the
    // time the store reads the entries.
    HistoryEntries listed; // the history as the store reads it

    // The accessors capture this and the addresses of its fields, so the window must stay where it
    // is and live for as long as the store may call them.
    TIniPropStorage::Resolver resolver()
    {
        return [this](const QString& component,
                      const QString& property) -> std::optional<SessionPropertyBinding> {
            struct Entry {
                const char* component;
                const char* property;
                SessionPropertyBinding::Kind kind;
                int* number;
            };
            using K = SessionPropertyBinding::Kind;
            // The two rows with nullptr have no number behind them, and getInteger or setInteger
            // would dereference it. The kind tells the caller which pair of accessors is usable
            // for a binding.
            const Entry table[] = {
                {"MainForm", "Height", K::Integer, &height},
                {"MainForm", "Left", K::Integer, &left},
                {"MainForm", "Top", K::Integer, &top},
                {"MainForm", "Width", K::Integer, &width},
                {"MainForm", "WindowState", K::WindowState, nullptr},
                {"FLBBrowser", "Height", K::Integer, &browserHeight},
                {"LBHistory", "Height", K::Integer, &historyHeight},
                {"LBHistory", "Items", K::List, nullptr},
                {"PanelWork", "Width", K::Integer, &panelWidth},
            };
            for (const Entry& e : table) {
                // Case is ignored for the match, but the binding gets the spelling of the table,
                // so "mainform.top" yields the key MainForm_Top.
                if (component.compare(QLatin1String(e.component), Qt::CaseInsensitive) != 0 ||
                    property.compare(QLatin1String(e.property), Qt::CaseInsensitive) != 0)
                    continue;
                SessionPropertyBinding b;
                b.componentName = QLatin1String(e.component);
                b.propertyName = QLatin1String(e.property);
                b.kind = e.kind;
                // The pointer is copied out because the lambdas outlive this call, while the table
                // and its entry e end with it.
                int* n = e.number;
                b.getInteger = [n] { return *n; };
                b.setInteger = [n](int v) { *n = v; };
                b.getWindowState = [this] { return windowState; };
                b.setWindowState = [this](const QString& s) { windowState = s; };
                b.getList = [this]() -> const HistoryEntries& {
                    // The list is rebuilt from history on every call, so a reference obtained
                    // earlier shows the new content afterwards.
                    listed = HistoryEntries();
                    for (const QString& text : history)
                        listed.append(text.toStdString());
                    return listed;
                };
                // The file's entries go before whatever the window holds by then.
                b.setList = [this](HistoryEntries&& l) {
                    // The entries can arrive late, after the user has typed. With "t" in the
                    // window and a, b from the file the result is a, b, t; a plain assignment
                    // would lose t.
                    const QStringList later = history;
                    history.clear();
                    for (std::size_t i = 0; i < l.size(); ++i)
                        history.append(
                            QString::fromUtf8(l.at(i).data(), qsizetype(l.at(i).size())));
                    history += later;
                };
                return b;
            }
            // An unknown name gives no binding, and the store then leaves that piece of the layout
            // out of its keys.
            return std::nullopt;
        };
    }
};

// The store as the window wires it: layout from the window, the Octave pair from its handlers.
struct Session {
    // Declared before the store so that it is destroyed after it; the store holds accessors that
    // point into this window.
    FakeWindow window;
    TIniPropStorage store;
    // What a save writes. The values read go to restoredExePath and restoredLastDir instead, so a
    // test can tell what came from the file from what goes into it.
    QString exePath = QStringLiteral("C:\\Octave\\bin\\octave.exe");
    QString lastDir = QStringLiteral("C:\\work");
    QString restoredExePath;
    QString restoredLastDir;
    int restoreCalls = 0;

    // The handlers capture this, so a Session must keep its address; twoWindows holds its sessions
    // through pointers. File name, layout and handlers are set here, before a test calls
    // RestoreSettings.
    explicit Session(const QString& iniFile, const QString& layout = kLayout)
    {
        store.setIniFileName(iniFile);
        store.setSessionProperties(layout, QStringLiteral("MainForm"), window.resolver());
        store.setOnRestoreProperties([this] {
            ++restoreCalls;
            // The current section is state of the store that outlasts the handler, so it is
            // switched to Octave for the pair and put back to GUI, its default, at the end.
            store.setIniSection(QStringLiteral("Octave"));
            restoredExePath = store.ReadStoreString(QStringLiteral("ExePath"), QString());
            // The default "-" makes a missing key visible: an empty result would mean that LastDir
            // is there with no value.
            restoredLastDir = store.ReadStoreString(QStringLiteral("LastDir"), QStringLiteral("-"));
            store.setIniSection(QStringLiteral("GUI"));
        });
        store.setOnSaveProperties([this] {
            store.setIniSection(QStringLiteral("Octave"));
            store.WriteStoreString(QStringLiteral("ExePath"), exePath);
            store.WriteStoreString(QStringLiteral("LastDir"), lastDir);
            store.setIniSection(QStringLiteral("GUI"));
        });
    }
};

// Lets the expected texts be written with plain \n. The input must hold no \r yet, since "\r\n"
// would turn into "\r\r\n".
QByteArray crlf(const QByteArray& lfText)
{
    QByteArray out = lfText;
    out.replace("\n", "\r\n");
    return out;
}

// A file that cannot be opened gives a marker text instead of empty bytes, so that it cannot pass
// for an empty file in a comparison.
QByteArray readAll(const QString& name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

// Opening with WriteOnly truncates what was there. A failed write returns -1, which differs from
// the size and gives false; the file is closed when f goes out of scope.
bool writeAll(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The exact bytes of a first save with the values set in firstSaveMatchesExample: the layout keys
// in the order of kLayout, then the list section, then the pair from the save handler. One empty
// line separates two sections and none follows the last. Several tests also use it as a valid
// input file.
const QByteArray kExample = crlf("[GUI]\n"
                                 "FLBBrowser_Height=150\n"
                                 "MainForm_Height=600\n"
                                 "LBHistory_Height=220\n"
                                 "MainForm_Left=100\n"
                                 "PanelWork_Width=200\n"
                                 "MainForm_Top=80\n"
                                 "MainForm_Width=800\n"
                                 "MainForm_WindowState=wsNormal\n"
                                 "\n"
                                 "[GUI.LBHistory_Items]\n"
                                 "Count=2\n"
                                 "Item0=x = 1\n"
                                 "Item1=disp(x)\n"
                                 "\n"
                                 "[Octave]\n"
                                 "ExePath=C:\\Octave\\bin\\octave.exe\n"
                                 "LastDir=C:\\work\n");

} // namespace

// The INI dialect and the settings store built on it, checked on file bytes.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the
    // slot of the same name, which then runs once per row. Both names have to be changed together.
    void lookup_data();
    void lookup();
    void serialize_data();
    void serialize();
    void setValue_data();
    void setValue();
    void writeList_data();
    void writeList();

    void fileNames_data();
    void fileNames();
    void sessionKeys_data();
    void sessionKeys();

    void firstSaveMatchesExample();
    void restore_data();
    void restore();
    void saveKeepsWhatItDoesNotOwn();
    void saveHistory_data();
    void saveHistory();
    void largeHistoryRoundTrip_data();
    void largeHistoryRoundTrip();
    void longHistoryIsReadOnItsOwnThread();
    void saveRepairs_data();
    void saveRepairs();
    void fileMode_data();
    void fileMode();
    void symbolicLink_data();
    void symbolicLink();
    void twoWindows_data();
    void twoWindows();
    void saveInsideRestoreKeepsTheList();
    void fitOnScreens_data();
    void fitOnScreens();
    void storeStrings();
    void unreadableFileIsNeverOverwritten_data();
    void unreadableFileIsNeverOverwritten();
    void writeFailureKeepsOldFile_data();
    void writeFailureKeepsOldFile();
    void fullDiskKeepsOldFile();

private:
    // Shared by the tests and removed with its content when the test object is destroyed.
    QTemporaryDir m_dir;
    // Goes up and is not reset, so the names are v1.ini, v2.ini and so on, and no row finds a file
    // left by an earlier one. Tests also read it to build names that belong to the latest file.
    int m_fileCounter = 0;
    // Gives a path without creating the file, which a test of a first run relies on.
    QString freshIniName()
    {
        return m_dir.filePath(QStringLiteral("v%1.ini").arg(++m_fileCounter));
    }
};

// The column present is separate from value because a key that is there with no text and a key
// that is missing would otherwise look the same.
void TestSettings::lookup_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("CR LF line ends") << QByteArray("[S]\r\na=1\r\nk=v\r\n") << QByteArray("S")
                                     << QByteArray("k") << true << QByteArray("v");
    QTest::newRow("LF line ends") << QByteArray("[S]\na=1\nk=v") << QByteArray("S")
                                  << QByteArray("k") << true << QByteArray("v");
    QTest::newRow("CR line ends") << QByteArray("[S]\ra=1\rk=v\r") << QByteArray("S")
                                  << QByteArray("k") << true << QByteArray("v");
    // The \n ends the header and the \r after it ends an empty line. Neither must end up in the
    // key or the value that follows.
    QTest::newRow("LF CR is two line ends") << QByteArray("[S]\n\rk=v\n\r") << QByteArray("S")
                                            << QByteArray("k") << true << QByteArray("v");
    // The length 25 is given because the text ends in a NUL byte, at which the constructor without
    // a length would stop. Trimming takes that NUL but stops at \x7f, which lies above the blank,
    // so the blank and tab before \x7f stay in the value.
    QTest::newRow("control bytes and blanks trimmed")
        << QByteArray(" \t[S]\x01 \r\n\t k \t= \x1f v w \t\x7f\0", 25) << QByteArray("S")
        << QByteArray("k") << true << QByteArray("v w \t\x7f");
    // Where char is signed these bytes are negative, and a plain comparison with the blank would
    // trim them and cut UTF-8 text apart.
    QTest::newRow("bytes above 127 not trimmed")
        << QByteArray("[S]\nk=\xa0v\xc3\xa9") << QByteArray("S") << QByteArray("k") << true
        << QByteArray("\xa0v\xc3\xa9");
    QTest::newRow("double quotes stripped") << QByteArray("[S]\nk=\"a b\"") << QByteArray("S")
                                            << QByteArray("k") << true << QByteArray("a b");
    // Just the first and the last byte are compared, so these two count as a pair although they do
    // not belong together: 'a' == 'b' loses its ends and reads a' == 'b. The writer has to add
    // quotes around such a value to make up for it.
    QTest::newRow("apostrophes stripped") << QByteArray("[S]\nk='a' == 'b'") << QByteArray("S")
                                          << QByteArray("k") << true << QByteArray("a' == 'b");
    QTest::newRow("quotes keep inner blanks") << QByteArray("[S]\nk=\" x \"") << QByteArray("S")
                                              << QByteArray("k") << true << QByteArray(" x ");
    QTest::newRow("mixed quotes kept") << QByteArray("[S]\nk='a\"") << QByteArray("S")
                                       << QByteArray("k") << true << QByteArray("'a\"");
    // The single quote is both the first and the last byte. Stripping needs a length of at least
    // two, or this value would be cut to less than nothing.
    QTest::newRow("lone quote kept") << QByteArray("[S]\nk=\"") << QByteArray("S")
                                     << QByteArray("k") << true << QByteArray("\"");
    QTest::newRow("empty quotes give empty value")
        << QByteArray("[S]\nk=''") << QByteArray("S") << QByteArray("k") << true << QByteArray();
    QTest::newRow("present empty value")
        << QByteArray("[S]\nk=") << QByteArray("S") << QByteArray("k") << true << QByteArray();
    QTest::newRow("later equals belong to the value")
        << QByteArray("[S]\nk = a=b") << QByteArray("S") << QByteArray("k") << true
        << QByteArray("a=b");
    // The whole trimmed line becomes the value of an empty key, so the lookup with "" finds it.
    QTest::newRow("line without equals has empty key")
        << QByteArray("[S]\n  hello world ") << QByteArray("S") << QByteArray("") << true
        << QByteArray("hello world");
    QTest::newRow("lower-case names found")
        << QByteArray("[gui]\nmainform_left=-5") << QByteArray("GUI") << QByteArray("MainForm_Left")
        << true << QByteArray("-5");
    // The two bytes are one letter in capital and small form in Latin-1. Folding is limited to A
    // to Z, so they remain different names.
    QTest::newRow("letters above Z not folded") << QByteArray("[S]\n\xc4=1") << QByteArray("S")
                                                << QByteArray("\xe4") << false << QByteArray();
    // The second section differs in case alone and holds j, yet the lookup gives nothing: sections
    // of the same name are neither merged nor searched one after the other.
    QTest::newRow("first section wins") << QByteArray("[A]\nk=1\n[a]\nk=2\nj=3") << QByteArray("A")
                                        << QByteArray("j") << false << QByteArray();
    QTest::newRow("first key wins") << QByteArray("[S]\nK=1\nk=2") << QByteArray("S")
                                    << QByteArray("k") << true << QByteArray("1");
    QTest::newRow("key of another section not found")
        << QByteArray("[A]\nk=1\n[B]\n") << QByteArray("B") << QByteArray("k") << false
        << QByteArray();
    QTest::newRow("entry before any section belongs to none")
        << QByteArray("k=1\n[S]\n") << QByteArray("S") << QByteArray("k") << false << QByteArray();
    QTest::newRow("comment is not an entry")
        << QByteArray("[S]\n ;k=1") << QByteArray("S") << QByteArray(";k") << false << QByteArray();
    // Without its closing bracket [T starts no section, so k still belongs to S.
    QTest::newRow("half bracket line is an entry") << QByteArray("[S]\n[T\nk=1") << QByteArray("S")
                                                   << QByteArray("k") << true << QByteArray("1");
    QTest::newRow("byte-order mark before the first section skipped")
        << QByteArray("\xEF\xBB\xBF[GUI]\r\nk=v") << QByteArray("GUI") << QByteArray("k") << true
        << QByteArray("v");
    // Here the three bytes become part of the key's name, and a lookup of plain k misses it.
    QTest::newRow("byte-order mark later on is text")
        << QByteArray("[S]\n\xEF\xBB\xBFk=v") << QByteArray("S") << QByteArray("k") << false
        << QByteArray();
    // Blanks inside the brackets are part of the name, unlike the blanks around a key or around
    // the whole line.
    QTest::newRow("section name kept verbatim")
        << QByteArray("[ S ]\nk=1") << QByteArray("S") << QByteArray("k") << false << QByteArray();
    // The text [S] first occurs inside the value of z. A reader that searches for it must check
    // that the bracket begins its line, apart from blanks, and go on to the indented header below.
    QTest::newRow("section after values with brackets")
        << QByteArray("[A]\nx = [1 2];\ny=[3]\nz=1 [S]\n  \t[S]\nk=v") << QByteArray("S")
        << QByteArray("k") << true << QByteArray("v");
    QTest::newRow("section after brackets, CR line ends")
        << QByteArray("[A]\r[T\rq=[1]\r[S]\rk=v\r") << QByteArray("S") << QByteArray("k") << true
        << QByteArray("v");
    // Both sections have an Item0, so a reader that passes quickly over the numbered lines of H
    // must still notice where H ends.
    QTest::newRow("key after a numbered list")
        << QByteArray("[H]\r\nCount=2\r\nItem0=a\r\nItem1=b\r\n[S]\r\nItem0=x\r\nk=v\r\n")
        << QByteArray("S") << QByteArray("k") << true << QByteArray("v");
}

// Reads one value in two ways, from a fully parsed document and with peek on the raw text, and
// expects the same result, a missing key included.
void TestSettings::lookup()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(bool, present);
    QFETCH(QByteArray, value);

    const std::optional<QByteArray> got = IniDocument::parse(text).value(section, key);
    QCOMPARE(got.has_value(), present);
    // The value is read only when the row expects one. The comparison above returns from the test
    // on a mismatch, so the optional is known to hold something here.
    if (present)
        QCOMPARE(*got, value);
    // The quick look that the start takes before the window exists reads the same dialect.
    QCOMPARE(IniDocument::peek(text, section, key), got);
}

// In all rows but the two about a byte-order mark the expected text equals the input, so a
// document that was not changed gives its bytes back.
void TestSettings::serialize_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    // Nothing set: every line comes back as it stood.
    QTest::newRow("empty lines kept, also around sections")
        << QByteArray("\n\n[A]\nx=1\n\n\n\n[B]\n\ny=2\n\n\n")
        << QByteArray("\n\n[A]\nx=1\n\n\n\n[B]\n\ny=2\n\n\n");
    // The last line has no line end, and none may be added while nothing is set.
    QTest::newRow("last line without its line end kept")
        << QByteArray("[A]\rx=1") << QByteArray("[A]\rx=1");
    QTest::newRow("mixed line ends kept")
        << QByteArray("[A]\r\nx=1\ny=2\rz=3\n\r") << QByteArray("[A]\r\nx=1\ny=2\rz=3\n\r");
    QTest::newRow("blanks around equals kept")
        << QByteArray("[A]\n  x   =  1 2  \n") << QByteArray("[A]\n  x   =  1 2  \n");
    QTest::newRow("indented comments kept where they stood")
        << QByteArray("[A]\n; one\nx=1\n  ;two  \n[B]\n;three")
        << QByteArray("[A]\n; one\nx=1\n  ;two  \n[B]\n;three");
    QTest::newRow("hand-made quotes kept")
        << QByteArray("[A]\nx=\"C:\\work\"\n") << QByteArray("[A]\nx=\"C:\\work\"\n");
    QTest::newRow("line without equals kept")
        << QByteArray("[A]\r\nnote\r\n") << QByteArray("[A]\r\nnote\r\n");
    // One unclosed bracket stands before the first section and one inside it; both are plain lines
    // and come back with their indent.
    QTest::newRow("unclosed section kept") << QByteArray("[Broken\r\n[A]\r\n  [T\r\nx=1\r\n")
                                           << QByteArray("[Broken\r\n[A]\r\n  [T\r\nx=1\r\n");
    QTest::newRow("indented section header kept")
        << QByteArray("  [A]  \n\tx=1\n") << QByteArray("  [A]  \n\tx=1\n");
    QTest::newRow("lines before the first section kept")
        << QByteArray("; made by hand\nstray=1\n[A]\nx=1")
        << QByteArray("; made by hand\nstray=1\n[A]\nx=1");
    QTest::newRow("duplicate sections and keys kept")
        << QByteArray("[A]\nx=1\nX=2\n[a]\nx=3") << QByteArray("[A]\nx=1\nX=2\n[a]\nx=3");
    QTest::newRow("numbered keys kept") << QByteArray("[H]\n Item0 = a\nItem1=b\n\nItem2='c'\n")
                                        << QByteArray("[H]\n Item0 = a\nItem1=b\n\nItem2='c'\n");
    QTest::newRow("the program's own file kept") << kExample << kExample;
    QTest::newRow("blank file kept") << QByteArray(" \r\n\t\n") << QByteArray(" \r\n\t\n");
    QTest::newRow("byte-order mark not written back")
        << QByteArray("\xEF\xBB\xBF[A]\nx=1") << QByteArray("[A]\nx=1");
    // The mark is dropped although an empty line precedes it, while the blank after it stays,
    // giving "\n [A]\n".
    QTest::newRow("byte-order mark after empty lines not written back")
        << QByteArray("\n\xEF\xBB\xBF [A]\n") << QByteArray("\n [A]\n");
}

void TestSettings::serialize()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);

    const QByteArray once = IniDocument::parse(text).serialize();
    QCOMPARE(once, expected);
    // A second pass must change nothing more. For the rows with a byte-order mark it starts from
    // text that has already lost it.
    QCOMPARE(IniDocument::parse(once).serialize(), once);
}

// An op is section, key and value, and the ops of a row are applied in order to one document
// before it is serialized.
void TestSettings::setValue_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<Op>>("ops");
    QTest::addColumn<QByteArray>("expected");

    // A new section is set apart by an empty line, which is added here because the text ends
    // directly after x=1.
    QTest::newRow("new section appended at the end")
        << crlf("[A]\nx=1\n") << QList<Op>{{"B", "y", "2"}} << crlf("[A]\nx=1\n\n[B]\ny=2\n");
    // The new key goes behind the comment but ahead of the empty line, which goes on separating
    // the two sections. The section is asked for as "a" and found as [A].
    QTest::newRow("new key appended at the end of its section")
        << crlf("[A]\nx=1\n;note\n\n[B]\ny=2\n") << QList<Op>{{"a", "z", "3"}}
        << crlf("[A]\nx=1\n;note\nz=3\n\n[B]\ny=2\n");
    QTest::newRow("existing key replaced in place keeping its spelling")
        << crlf("[gui]\nMainForm_LEFT=1\nb=2\n") << QList<Op>{{"GUI", "MainForm_Left", "-40"}}
        << crlf("[gui]\nMainForm_LEFT=-40\nb=2\n");
    QTest::newRow("empty value removes the key")
        << crlf("[A]\nx=1\ny=2\n") << QList<Op>{{"A", "X", ""}} << crlf("[A]\ny=2\n");
    // Neither the key nor the section B appears; a section is created for a value, not for a
    // removal.
    QTest::newRow("empty value for a missing key adds nothing")
        << crlf("[A]\nx=1\n") << QList<Op>{{"A", "y", ""}, {"B", "y", ""}} << crlf("[A]\nx=1\n");
    // If just the first x went, the X=2 after it would become the first match and the removed key
    // would read as 2.
    QTest::newRow("removal takes duplicates too")
        << crlf("[A]\nx=1\nX=2\ny=3\n") << QList<Op>{{"A", "x", ""}} << crlf("[A]\ny=3\n");
    // Removal gives up the key's place, so setting it again adds it behind y like any new key.
    QTest::newRow("removed then set again goes to the end")
        << crlf("[A]\nx=1\ny=2\n") << QList<Op>{{"A", "x", ""}, {"A", "x", "5"}}
        << crlf("[A]\ny=2\nx=5\n");
    QTest::newRow("writes go to the first of two sections")
        << crlf("[A]\nx=1\n\n[a]\nx=2\n") << QList<Op>{{"a", "x", "9"}}
        << crlf("[A]\nx=9\n\n[a]\nx=2\n");
    // Each \r and each \n becomes one blank, so \r\n leaves two before [Octave] and the later \n
    // leaves one. Written as they are, the breaks would start a new section with an ExePath of its
    // own when the file is read again.
    QTest::newRow("line breaks cannot forge entries")
        << crlf("[A]\n") << QList<Op>{{"A", "x", "1\r\n[Octave]\nExePath=evil"}}
        << crlf("[A]\nx=1  [Octave] ExePath=evil\n");
    // Setting x rewrites its line without indent and blanks and ends it with \r\n, and the header
    // of its section gets \r\n as well. The lines nothing was set on keep \n, the tab before y
    // included.
    QTest::newRow("a set key in the dialect, the lines around it as they stood")
        << QByteArray("; mine\n[A]\n  x   =  1  \n  note\n[Broken\n\ty = 2\n")
        << QList<Op>{{"A", "x", "5"}}
        << QByteArray("; mine\n[A]\r\nx=5\r\n  note\n[Broken\n\ty = 2\n");
    QTest::newRow("a new key before the empty lines that end its section")
        << QByteArray("[A]\nx=1\n\n\n[B]\n") << QList<Op>{{"A", "z", "3"}}
        << QByteArray("[A]\r\nx=1\nz=3\r\n\n\n[B]\n");
    // The last line has to get a line end first, otherwise the new key would run into it as
    // "notex=1".
    QTest::newRow("a new key after a last line without its line end")
        << QByteArray("[A]\nnote") << QList<Op>{{"A", "x", "1"}}
        << QByteArray("[A]\r\nnote\r\nx=1\r\n");
    // The text already ends in an empty line, so no second one is added. Section A is not written
    // to and keeps its \n, header included.
    QTest::newRow("a new section after an empty line at the end")
        << QByteArray("[A]\nx=1\n\n") << QList<Op>{{"B", "y", "2"}}
        << QByteArray("[A]\nx=1\n\n[B]\r\ny=2\r\n");
    // Both values begin and end with the same quote, of which the reader would strip one pair. One
    // more pair of double quotes around them is what it strips instead, so they read back whole.
    QTest::newRow("quoted-looking value written so it reads back whole")
        << QByteArray() << QList<Op>{{"H", "Item0", "'a' == 'b'"}, {"H", "Item1", "\"s\""}}
        << crlf("[H]\nItem0=\"'a' == 'b'\"\nItem1=\"\"s\"\"\n");
}

// Applies the ops, compares the bytes, then parses the result again and expects the same sections
// and entries as the document in memory.
void TestSettings::setValue()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<Op>, ops);
    QFETCH(QByteArray, expected);

    IniDocument doc = IniDocument::parse(text);
    for (const Op& op : ops)
        doc.setValue(op[0], op[1], op[2]);
    QCOMPARE(doc.serialize(), expected);

    // What was written is what the next run reads.
    const IniDocument reread = IniDocument::parse(doc.serialize());
    QCOMPARE(reread.sectionNames(), doc.sectionNames());
    for (const QByteArray& section : doc.sectionNames())
        QCOMPARE(reread.entries(section), doc.entries(section));
}

// The rows write to section H with the prefix Item, so the first value belongs to Item0. Expected
// texts keep an old Count, since writeList sets the numbered keys and nothing else.
void TestSettings::writeList_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("values");
    QTest::addColumn<QByteArray>("expected");

    // Item0 and Item1 are set where they stand, while Item2 has no line yet and goes to the end of
    // the section, behind Note.
    QTest::newRow("entries keep their places, new ones go to the end")
        << crlf("[H]\nCount=2\nItem0=a\nItem1=b\nNote=x\n") << QByteArrayList{"a", "c", "d"}
        << crlf("[H]\nCount=2\nItem0=a\nItem1=c\nNote=x\nItem2=d\n");
    // With one value the indices from 1 upwards go, in any spelling: Item1, ITEM1 and Item2. The
    // comment between them is not part of the list and stays.
    QTest::newRow("a shorter list removes the rest, duplicates too")
        << crlf("[H]\nItem0=a\nItem1=b\nITEM1=dup\n;c\nItem2=c\n") << QByteArrayList{"z"}
        << crlf("[H]\nItem0=z\n;c\n");
    // Index 0 is still in use, so the first of the two lines takes the new text and the second is
    // left alone. The reader takes the first, so the duplicate does no harm to the value.
    QTest::newRow("a duplicate keeps its text while its key stays")
        << crlf("[H]\nItem0=a\nitem0=dup\n") << QByteArrayList{"b"}
        << crlf("[H]\nItem0=b\nitem0=dup\n");
    QTest::newRow("spelling of each key kept")
        << crlf("[H]\nITEM0=a\nitem1=b\n") << QByteArrayList{"x", "y"}
        << crlf("[H]\nITEM0=x\nitem1=y\n");
    // A number with a leading zero, a letter and no number at all are not list indices. They stay
    // even for an empty list, which removes every real index.
    QTest::newRow("keys that only look numbered are not the list's")
        << crlf("[H]\nItem01=a\nItemX=b\nItem=c\n") << QByteArrayList{}
        << crlf("[H]\nItem01=a\nItemX=b\nItem=c\n");
    // Item1 is removed and Item2 keeps its number. Closing the gap would shift z to index 1 when
    // the list is read back.
    QTest::newRow("an empty entry leaves its key out")
        << crlf("[H]\nItem0=a\nItem1=b\nItem2=c\n") << QByteArrayList{"x", "", "z"}
        << crlf("[H]\nItem0=x\nItem2=z\n");
    QTest::newRow("comments between entries stay")
        << crlf("[H]\nItem0=a\n;c\nItem1=b\n") << QByteArrayList{"x", "y", "z"}
        << crlf("[H]\nItem0=x\n;c\nItem1=y\nItem2=z\n");
    // The index decides which line gets which value, not the order of the lines: the first line is
    // Item2 and gets the third value, z. Item1 of section J is left alone.
    QTest::newRow("indices out of order keep their places")
        << crlf("[H]\nItem2=c\nItem0=a\n\n[J]\nItem1=j\n") << QByteArrayList{"x", "y", "z"}
        << crlf("[H]\nItem2=z\nItem0=x\nItem1=y\n\n[J]\nItem1=j\n");
    // Two empty values leave nothing to write, so no header for H appears.
    QTest::newRow("a new section only for a value")
        << crlf("[A]\nk=1\n") << QByteArrayList{"", ""} << crlf("[A]\nk=1\n");
    QTest::newRow("a new section at the end")
        << crlf("[A]\nk=1\n") << QByteArrayList{"", "b"} << crlf("[A]\nk=1\n\n[H]\nItem1=b\n");
    QTest::newRow("numbered keys of another section kept")
        << QByteArray("[J]\n Item0 = j\n") << QByteArrayList{"a"}
        << QByteArray("[J]\n Item0 = j\n\r\n[H]\r\nItem0=a\r\n");
    // The third value begins with a blank, not a quote, but the reader trims first and would then
    // see "x" in a pair of quotes. It is wrapped too, which also keeps its blanks. The last one
    // starts and ends with different quotes and needs nothing.
    QTest::newRow("line breaks and quotes as setValue writes them")
        << QByteArray() << QByteArrayList{"a\r\n[Octave]", "'q'", " \"x\"\t", "\"y'"}
        << crlf("[H]\nItem0=a  [Octave]\nItem1=\"'q'\"\nItem2=\" \"x\"\t\"\nItem3=\"y'\n");
    QTest::newRow("text beyond ASCII")
        << QByteArray() << QByteArrayList{"disp('\xc3\xa9\xe2\x82\xac')"}
        << crlf("[H]\nItem0=disp('\xc3\xa9\xe2\x82\xac')\n");
}

// Writes the same list as byte arrays, as history entries and through single calls of setValue,
// and expects equal bytes from all three. After that the values are taken out and written again to
// show that the lines keep their places.
void TestSettings::writeList()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, values);
    QFETCH(QByteArray, expected);

    IniDocument doc = IniDocument::parse(text);
    doc.writeList("H", "Item", values);
    QCOMPARE(doc.serialize(), expected);

    // Read from a history's entries as the file is written, the same bytes; let go of, their
    // places stay for the next write.
    HistoryEntries entries;
    for (const QByteArray& v : values)
        entries.append(std::string_view(v.constData(), std::size_t(v.size())));
    IniDocument fromEntries = IniDocument::parse(text);
    fromEntries.writeList("H", "Item", &entries);
    QCOMPARE(fromEntries.serialize(), expected);
    QCOMPARE(fromEntries.entries("H"), doc.entries("H"));
    QCOMPARE(fromEntries.value("H", "Item1"), doc.value("H", "Item1"));
    // Lets go of the entries and compacts the document, then writes the list again. The result
    // must not change, so the places and spellings of the lines have to survive both calls.
    fromEntries.releaseLists();
    fromEntries.compact();
    fromEntries.writeList("H", "Item", &entries);
    QCOMPARE(fromEntries.serialize(), expected);

    // The same as one setValue per entry and a removal of the rest, the rule the file follows.
    IniDocument reference = IniDocument::parse(text);
    // An empty value removes its key in setValue, which is what writeList does with an empty
    // entry.
    for (qsizetype i = 0; i < values.size(); ++i)
        reference.setValue("H", "Item" + QByteArray::number(i), values[i]);
    const qint64 size = values.size();
    // Removes the indices from size upwards; for two values Item2 and Item7 go. Keys that are not
    // numbered must give an index below zero, or a list of size 0 would remove them too.
    reference.removeKeys(
        "H", [size](const QByteArray& key) { return IniDocument::listIndex(key, "Item") >= size; });
    QCOMPARE(doc.serialize(), reference.serialize());
    QCOMPARE(doc.entries("H"), reference.entries("H"));

    // Taken out again, the values are handed over once each and the places stay for the next
    // write, which gives the same text.
    const std::vector<IniDocument::ListEntry> taken = doc.takeList("H", "item");
    // Starts with an empty text per value. Entries without a key are not handed over and so stay
    // empty, as they were in values.
    QByteArrayList back(values.size());
    for (const IniDocument::ListEntry& e : taken) {
        QVERIFY(e.first < values.size());
        // Still empty means that this index has not come before, so a duplicate line must not be
        // handed over as a second value.
        QVERIFY(back[e.first].isEmpty());
        back[e.first] = e.second;
    }
    // Line breaks were written as blanks, one for each byte, so the input gets the same change
    // before it is compared.
    for (QByteArray& v : values)
        v.replace('\r', ' ').replace('\n', ' ');
    QCOMPARE(back, values);
    doc.writeList("H", "Item", values);
    QCOMPARE(doc.serialize(), expected);
}

// The rows hold paths of Windows and of Unix and run on every platform, so splitting must not
// depend on the separator of the system. The folder includes its last separator and is empty for a
// bare file name.
void TestSettings::fileNames_data()
{
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("folder");

    QTest::newRow("windows path") << "D:\\Tools\\front.exe"
                                  << "D:\\Tools\\front.ini"
                                  << "D:\\Tools\\";
    QTest::newRow("no extension") << "/opt/v/vantrel"
                                  << "/opt/v/vantrel.ini"
                                  << "/opt/v/";
    // The dot belongs to the folder v.d, so there is no extension to replace and .ini is added.
    QTest::newRow("dot only in a folder") << "/opt/v.d/vantrel"
                                          << "/opt/v.d/vantrel.ini"
                                          << "/opt/v.d/";
    QTest::newRow("last extension only") << "name.tar.gz"
                                         << "name.tar.ini"
                                         << "";
    // A colon ends the folder part like a slash does, which gives C: as the folder of C:front.
    QTest::newRow("drive colon is a separator") << "C:front"
                                                << "C:front.ini"
                                                << "C:";
    QTest::newRow("mixed separators") << "D:\\a.b/c"
                                      << "D:\\a.b/c.ini"
                                      << "D:\\a.b/";
}

void TestSettings::fileNames()
{
    QFETCH(QString, exe);
    QFETCH(QString, ini);
    QFETCH(QString, folder);

    QCOMPARE(TIniPropStorage::defaultIniFileName(exe), ini);
    QCOMPARE(TIniPropStorage::executableFolder(exe), folder);
}

// A piece such as LBHistory.Height becomes the key LBHistory_Height, and a piece that finds no
// property vanishes without an error.
void TestSettings::sessionKeys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("the window's layout list")
        << kLayout << QStringList{"FLBBrowser_Height", "MainForm_Height",      "LBHistory_Height",
                                  "MainForm_Left",     "PanelWork_Width",      "MainForm_Top",
                                  "MainForm_Width",    "MainForm_WindowState", "LBHistory_Items"};
    // The bare Colour is looked up in the main component and is dropped like the others, so one
    // bad piece does not stop the pieces after it.
    QTest::newRow("unknown component and unpublished property dropped")
        << "Nowhere.Height;LBHistory.Colour;Colour;Top" << QStringList{"MainForm_Top"};
    QTest::newRow("empty pieces and halves dropped")
        << ";;.Height;LBHistory.;  ;. ;Left" << QStringList{"MainForm_Left"};
    // The second piece splits into LBHistory and "Items.Count". No property has that name, so it
    // is dropped instead of being taken for Items.
    QTest::newRow("names trimmed, split at the first dot")
        << " LBHistory . Height ;LBHistory.Items.Count" << QStringList{"LBHistory_Height"};
    QTest::newRow("declared spelling makes the key, any case matches")
        << "mainform.top;lbhistory.HEIGHT;width"
        << QStringList{"MainForm_Top", "LBHistory_Height", "MainForm_Width"};
}

// Needs no file: the keys follow from the layout text and the resolver as soon as the properties
// are set.
void TestSettings::sessionKeys()
{
    QFETCH(QString, text);
    QFETCH(QStringList, keys);

    FakeWindow window;
    TIniPropStorage store;
    store.setSessionProperties(text, QStringLiteral("MainForm"), window.resolver());
    QCOMPARE(store.sessionKeys(), keys);
}

// Plays a first run, a save and the next run. A missing file is no error for the restore, which
// still calls the handler and creates nothing on disk.
void TestSettings::firstSaveMatchesExample()
{
    const QString ini = freshIniName();
    Session s(ini);
    QVERIFY(s.store.RestoreSettings());
    QCOMPARE(s.restoreCalls, 1);
    QCOMPARE(s.restoredLastDir, QStringLiteral("-"));
    QVERIFY(!QFile::exists(ini));

    // These are the values that kExample spells out, so the saved file can be compared with it as
    // a whole.
    s.window.left = 100;
    s.window.top = 80;
    s.window.width = 800;
    s.window.height = 600;
    s.window.panelWidth = 200;
    s.window.browserHeight = 150;
    s.window.historyHeight = 220;
    s.window.history = QStringList{"x = 1", "disp(x)"};
    QString error;
    QVERIFY2(s.store.SaveSettings(&error), qPrintable(error));
    QCOMPARE(readAll(ini), kExample);
    // The pattern covers names that begin with the file's own and the filter includes hidden
    // files, so a temporary file left beside it would show up in the list.
    QCOMPARE(
        QDir(m_dir.path())
            .entryList({QStringLiteral("v%1.ini*").arg(m_fileCounter)}, QDir::Files | QDir::Hidden),
        QStringList{QFileInfo(ini).fileName()});

    // The next run reads back what this one wrote.
    Session next(ini);
    QVERIFY(next.store.RestoreSettings());
    QCOMPARE(next.window.left, 100);
    QCOMPARE(next.window.history, s.window.history);
    QCOMPARE(next.restoredExePath, s.exePath);
    QCOMPARE(next.restoredLastDir, s.lastDir);
    // Saving without a change must give the same bytes, so a window that is opened and closed
    // leaves its file as it was.
    QVERIFY(next.store.SaveSettings());
    QCOMPARE(readAll(ini), kExample);
}

// Each file is read into a fresh window, so a value from the defaults below means that its key did
// not reach the window.
void TestSettings::restore_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("geometry"); // left, top, width, height
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("history");

    // The starting values of FakeWindow in the order left, top, width, height.
    const QList<int> defaults{10, 20, 640, 480};
    QTest::newRow("the example file") << kExample << QList<int>{100, 80, 800, 600} << "wsNormal"
                                      << QStringList{"x = 1", "disp(x)"};
    QTest::newRow("sections in another order")
        << QByteArray("[Octave]\nExePath=o\n[GUI.LBHistory_Items]\nCount=1\nItem0=pwd\n"
                      "[GUI]\nMainForm_Left=3")
        << QList<int>{3, 20, 640, 480} << "wsNormal" << QStringList{"pwd"};
    QTest::newRow("lower-case names")
        << QByteArray("[gui]\nmainform_left=7\nMAINFORM_TOP=8\n[gui.lbhistory_items]\n"
                      "count=1\nitem0=a")
        << QList<int>{7, 8, 640, 480} << "wsNormal" << QStringList{"a"};
    QTest::newRow("negative left and top")
        << QByteArray("[GUI]\nMainForm_Left=-1280\nMainForm_Top= -16 ")
        << QList<int>{-1280, -16, 640, 480} << "wsNormal" << QStringList{};
    // A key that is there but is no number gives 0, and so does an empty one, while the missing
    // Top keeps its 20. "12px" is not read as 12.
    QTest::newRow("a number that does not convert gives 0")
        << QByteArray("[GUI]\nMainForm_Width=wide\nMainForm_Height=\nMainForm_Left=12px")
        << QList<int>{0, 20, 0, 0} << "wsNormal" << QStringList{};
    QTest::newRow("window state in capitals")
        << QByteArray("[GUI]\nMainForm_WindowState=WSMAXIMIZED") << defaults << "wsMaximized"
        << QStringList{};
    QTest::newRow("window state that names none is left")
        << QByteArray("[GUI]\nMainForm_WindowState=big") << defaults << "wsNormal" << QStringList{};
    // The list is filled with empty entries up to Count, since a save leaves out the keys of empty
    // entries and Count is what remembers them.
    QTest::newRow("count 3 with only item0")
        << QByteArray("[GUI.LBHistory_Items]\nCount=3\nItem0=a") << defaults << "wsNormal"
        << QStringList{"a", "", ""};
    QTest::newRow("empty entry comes back in its place")
        << QByteArray("[GUI.LBHistory_Items]\nCount=3\nItem0=a\nItem2=c") << defaults << "wsNormal"
        << QStringList{"a", "", "c"};
    // A Count that is missing or damaged must not lose the entries: the next close would write
    // the emptied list over them.
    QTest::newRow("entries without a count are read to the last one present")
        << QByteArray("[GUI.LBHistory_Items]\nItem0=a\nItem2=c") << defaults << "wsNormal"
        << QStringList{"a", "", "c"};
    QTest::newRow("a count that is not a number reads the entries present")
        << QByteArray("[GUI.LBHistory_Items]\nCount=abc\nItem0=a\nItem1=b") << defaults
        << "wsNormal" << QStringList{"a", "b"};
    QTest::newRow("a negative count reads the entries present")
        << QByteArray("[GUI.LBHistory_Items]\nCount=-1\nItem0=a\nItem1=b") << defaults << "wsNormal"
        << QStringList{"a", "b"};
    // This is 2 to the power of 31, one more than a 32-bit int can hold, and it is treated like a
    // count that is no number.
    QTest::newRow("a count past the int range reads the entries present")
        << QByteArray("[GUI.LBHistory_Items]\nCount=2147483648\nItem0=a\nItem1=b") << defaults
        << "wsNormal" << QStringList{"a", "b"};
    QTest::newRow("count zero leaves the list empty")
        << QByteArray("[GUI.LBHistory_Items]\nCount=0\nItem0=a") << defaults << "wsNormal"
        << QStringList{};
    QTest::newRow("history entries lose blanks and one pair of quotes")
        << QByteArray("[GUI.LBHistory_Items]\nCount=3\nItem0=  x = 1  \nItem1='a' == 'b'\n"
                      "Item2=\"\"s\"\"")
        << defaults << "wsNormal" << QStringList{"x = 1", "a' == 'b", "\"s\""};
    // Count allows the indices 0 and 1. Index 0 has no valid key and is empty, Item01 is not an
    // index, ITEM1 comes after Item1, and Item5 lies beyond the count.
    QTest::newRow("only plain item keys, the first one counts")
        << QByteArray("[GUI.LBHistory_Items]\nCount=2\nItem01=no\nItem1=yes\nITEM1=late\n"
                      "Item5=beyond")
        << defaults << "wsNormal" << QStringList{"", "yes"};
    QTest::newRow("history values are UTF-8")
        << QByteArray("[GUI.LBHistory_Items]\nCount=1\nItem0=disp('\xc3\xa9')") << defaults
        << "wsNormal" << QStringList{QStringLiteral("disp('\u00e9')")};
    // Filling up to such a count would take two billion entries, so the list ends at Item1.
    QTest::newRow("damaged huge count reads to the last entry present")
        << QByteArray("[GUI.LBHistory_Items]\nCount=2000000000\nItem0=a\nItem1=b") << defaults
        << "wsNormal" << QStringList{"a", "b"};
    QTest::newRow("damaged huge count with no entry gives an empty list")
        << QByteArray("[GUI.LBHistory_Items]\nCount=2000000000\n") << defaults << "wsNormal"
        << QStringList{};
    // Item1000000 lies past the longest history accepted and does not count as present either, so
    // the list ends at Item0 instead of being filled up to it.
    QTest::newRow("an entry beyond the longest history is not read")
        << QByteArray("[GUI.LBHistory_Items]\nCount=2000000000\nItem0=a\nItem1000000=far")
        << defaults << "wsNormal" << QStringList{"a"};
    // With one entry present, a count of the limit plus 1 leaves a tail exactly as long as the
    // limit, and the whole tail is kept.
    QTest::newRow("empty tail up to the limit is kept")
        << QByteArray("[GUI.LBHistory_Items]\nCount=") +
               QByteArray::number(TIniPropStorage::kMaxTrailingEmpty + 1) + "\nItem0=a"
        << defaults << "wsNormal"
        << QStringList{"a"} + QStringList(TIniPropStorage::kMaxTrailingEmpty);
    // One more in the count puts the tail over the limit. It is then dropped entirely rather than
    // cut to the limit, because such a count is taken for damaged.
    QTest::newRow("empty tail over the limit ends at the last entry present")
        << QByteArray("[GUI.LBHistory_Items]\nCount=") +
               QByteArray::number(TIniPropStorage::kMaxTrailingEmpty + 2) + "\nItem0=a"
        << defaults << "wsNormal" << QStringList{"a"};
    QTest::newRow("byte-order mark before the first section")
        << QByteArray("\xEF\xBB\xBF") + kExample << QList<int>{100, 80, 800, 600} << "wsNormal"
        << QStringList{"x = 1", "disp(x)"};
}

void TestSettings::restore()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, geometry);
    QFETCH(QString, state);
    QFETCH(QStringList, history);

    const QString ini = freshIniName();
    QVERIFY(writeAll(ini, file));
    Session s(ini);
    s.window.windowState = QStringLiteral("wsNormal");
    QString error;
    QVERIFY2(s.store.RestoreSettings(&error), qPrintable(error));
    QCOMPARE(s.restoreCalls, 1);
    QVERIFY(s.store.isRestored());
    QCOMPARE((QList<int>{s.window.left, s.window.top, s.window.width, s.window.height}), geometry);
    QCOMPARE(s.window.windowState, state);
    // The sizes are compared first, so a wrong length is reported as such before the entries are
    // compared.
    QCOMPARE(s.window.history.size(), history.size());
    QCOMPARE(s.window.history, history);
    // A restore does not write: damaged counts and a byte-order mark stay in the file until the
    // next save.
    QCOMPARE(readAll(ini), file);
}

// Starts from a file with mixed line ends, foreign sections and hand-made quotes, and expects the
// save to change the lines of the store's own keys and the headers of their sections.
void TestSettings::saveKeepsWhatItDoesNotOwn()
{
    const QString ini = freshIniName();
    QVERIFY(writeAll(ini, "; written by hand\n"
                          "[Octave]\n"
                          "ExePath=\"C:\\Program Files\\Octave\\octave.exe\"\n"
                          "Theme=dark\n"
                          "[Other Program]\n"
                          "; keep me\n"
                          "key = value\n"
                          "  indented=1\r\n"
                          "note\n"
                          "[Broken\n"
                          "[gui]\n"
                          "mainform_left=1\n"
                          "; after left\n"));
    // A short layout without the history, so that no list section is added to the expected text.
    Session s(ini, QStringLiteral("Left;Top"));
    QVERIFY(s.store.RestoreSettings());
    QCOMPARE(s.restoredExePath, QStringLiteral("C:\\Program Files\\Octave\\octave.exe"));
    s.window.left = -8;
    s.window.top = 5;

    // Another program edits the file while we run; the save starts from what is on disk.
    QByteArray onDisk = readAll(ini);
    // The section is appended after the restore, so a save that wrote the document read earlier
    // would lose it.
    QVERIFY(writeAll(ini, onDisk + "[Late]\nx=1\n"));

    QVERIFY(s.store.SaveSettings());
    // Lines of the program's own keys in its dialect, every other line byte for byte.
    QCOMPARE(readAll(ini), QByteArray("; written by hand\n"
                                      "[Octave]\r\n"
                                      "ExePath=C:\\Octave\\bin\\octave.exe\r\n"
                                      "Theme=dark\n"
                                      "LastDir=C:\\work\r\n"
                                      "[Other Program]\n"
                                      "; keep me\n"
                                      "key = value\n"
                                      "  indented=1\r\n"
                                      "note\n"
                                      "[Broken\n"
                                      "[gui]\r\n"
                                      "mainform_left=-8\r\n"
                                      "; after left\n"
                                      "MainForm_Top=5\r\n"
                                      "[Late]\n"
                                      "x=1\n"));
}

// The column reread shows what the next run gets, which may differ from what the window held.
void TestSettings::saveHistory_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("history");
    QTest::addColumn<QByteArray>("after"); // empty: no file at all
    QTest::addColumn<QStringList>("reread");

    QTest::newRow("empty entry leaves its key out")
        << QByteArray() << QStringList{"a", "", "c"}
        << crlf("[GUI.LBHistory_Items]\nCount=3\nItem0=a\nItem2=c\n") << QStringList{"a", "", "c"};
    // Index 1 still counts, so Count stays 2, but its key must go or the old text would come back
    // in the next run.
    QTest::newRow("empty entry removes what the slot held")
        << QByteArray("[GUI.LBHistory_Items]\nCount=2\nItem0=a\nItem1=old") << QStringList{"a", ""}
        << crlf("[GUI.LBHistory_Items]\nCount=2\nItem0=a\n") << QStringList{"a", ""};
    QTest::newRow("shorter history drops the stale entries")
        << QByteArray("[GUI.LBHistory_Items]\nCount=4\nItem0=a\nItem1=b\nItem2=c\nItem3=d\n"
                      "Note=mine")
        << QStringList{"z"} << crlf("[GUI.LBHistory_Items]\nCount=1\nItem0=z\nNote=mine")
        << QStringList{"z"};
    // Count is removed with the entries instead of being set to 0; the header of the section
    // stays.
    QTest::newRow("emptied history removes count and entries")
        << QByteArray("[GUI.LBHistory_Items]\nCount=2\nItem0=a\nItem1=b") << QStringList{}
        << crlf("[GUI.LBHistory_Items]\n") << QStringList{};
    QTest::newRow("empty history on a first save writes no file")
        << QByteArray() << QStringList{} << QByteArray() << QStringList{};
    // The first entry looks quoted and is wrapped. The second is written with its blanks but
    // without quotes, and the reader trims them away.
    QTest::newRow("entries that look quoted come back whole")
        << QByteArray() << QStringList{"'a' == 'b'", "  x  "}
        << crlf("[GUI.LBHistory_Items]\nCount=2\nItem0=\"'a' == 'b'\"\nItem1=  x  \n")
        << QStringList{"'a' == 'b'", "x"}; // blanks around an entry do not survive
}

void TestSettings::saveHistory()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, history);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, reread);

    const QString ini = freshIniName();
    if (!before.isEmpty())
        QVERIFY(writeAll(ini, before));
    Session s(ini, QStringLiteral("LBHistory.Items"));
    // Without this handler the save writes no [Octave] section, and the files hold the list alone.
    s.store.setOnSaveProperties({});
    QVERIFY(s.store.RestoreSettings());
    s.window.history = history;
    QString error;
    QVERIFY2(s.store.SaveSettings(&error), qPrintable(error));
    if (after.isEmpty()) {
        QVERIFY(!QFile::exists(ini));
        return;
    }
    QCOMPARE(readAll(ini), after);

    Session next(ini, QStringLiteral("LBHistory.Items"));
    QVERIFY(next.store.RestoreSettings());
    QCOMPARE(next.window.history, reread);
}

// The column count is put into the file as it stands. "1000x0" is no number and the empty one
// leaves the line out, so in both cases the length has to come from the entries.
void TestSettings::largeHistoryRoundTrip_data()
{
    QTest::addColumn<QByteArray>("count"); // as the file spells it
    QTest::newRow("as written") << QByteArray("100000");
    QTest::newRow("a damaged count still reads every entry there") << QByteArray("1000x0");
    QTest::newRow("no count at all") << QByteArray();
}

void TestSettings::largeHistoryRoundTrip()
{
    // A long history with every kind of entry, between other sections, comes back as it was,
    // and a save changes exactly the count and the entry added.
    QFETCH(QByteArray, count);
    constexpr int kEntries = 100000;
    QStringList history;
    QByteArray items;
    // Six kinds of entries take turns: code with a number, a tab with text beyond ASCII, a text
    // that looks quoted, a repeated command, a call that is one line of 200000 bytes for i = 4,
    // and an empty entry.
    for (int i = 0; i < kEntries; ++i) {
        QByteArray text;
        switch (i % 6) {
        case 0:
            text = "x(" + QByteArray::number(i) + ") = sum(a(:, 3));";
            break;
        case 1:
            text = "a\tb = '\xc3\xa9t\xc3\xa9 \xe2\x9c\x93'";
            break;
        case 2:
            text = "'" + QByteArray::number(i) + "' == 'b'";
            break;
        case 3:
            text = "plot(x, y)";
            break;
        case 4:
            text = i == 4 ? QByteArray(200000, 'z') : "disp(" + QByteArray::number(i) + ")";
            break;
        default:
            break; // empty: its key is left out
        }
        history << QString::fromUtf8(text);
        if (text.isEmpty())
            continue;
        // Repeats the quoting rule of the writer by hand. '2' == 'b' gets double quotes around it,
        // while the text of case 1 ends with an apostrophe but begins with a letter and stays
        // bare.
        const bool quoted = text.startsWith('\'') && text.endsWith('\'');
        items += "Item" + QByteArray::number(i) + '=' + (quoted ? '"' + text + '"' : text) + "\r\n";
    }
    // The last entry is one with its key.
    QVERIFY(!history.constLast().isEmpty());
    const QByteArray head =
        "; kept\r\n[GUI]\r\nMainForm_Width=640\r\n\r\n[GUI.LBHistory_Items]\r\n" +
        (count.isEmpty() ? QByteArray() : "Count=" + count + "\r\n");
    const QByteArray tail = "\r\n[Octave]\r\nExePath=o\r\n";
    const QString ini = freshIniName();
    QVERIFY(writeAll(ini, head + items + tail));

    Session s(ini, QStringLiteral("LBHistory.Items"));
    s.store.setOnSaveProperties({});
    QVERIFY(s.store.RestoreSettings());
    QCOMPARE(s.window.history.size(), history.size());
    QCOMPARE(s.window.history, history);

    QString error;
    // With a damaged or missing count the save repairs that line, so equal bytes can be expected
    // in this row alone.
    if (count == "100000") {
        // Nothing changed: the file stays byte for byte.
        QVERIFY2(s.store.SaveSettings(&error), qPrintable(error));
        QCOMPARE(readAll(ini), head + items + tail);
    }
    s.window.history << QStringLiteral("one more");
    QVERIFY2(s.store.SaveSettings(&error), qPrintable(error));
    const QByteArray section = "; kept\r\n[GUI]\r\nMainForm_Width=640\r\n\r\n"
                               "[GUI.LBHistory_Items]\r\n";
    // A count that was there is set in its place; a missing one comes after the entries.
    if (count.isEmpty()) {
        // Count is a new key here and lands between the entries that were there and the one that
        // was added.
        QCOMPARE(readAll(ini), section + items + "Count=100001\r\nItem100000=one more\r\n" + tail);
    } else {
        QCOMPARE(readAll(ini),
                 section + "Count=100001\r\n" + items + "Item100000=one more\r\n" + tail);
    }

    Session next(ini, QStringLiteral("LBHistory.Items"));
    QVERIFY(next.store.RestoreSettings());
    QCOMPARE(next.window.history, history + QStringList{"one more"});
}

// Goes through two rounds over the same text: one asks for the list with finishLists before it
// saves, the other saves while the list is still pending.
void TestSettings::longHistoryIsReadOnItsOwnThread()
{
    // A file too long to read while the window starts: the rest of the settings are there at
    // once, the list comes when asked for, before whatever went out meanwhile; a save that comes
    // first takes it in by itself.
    QByteArray items;
    QStringList history;
    // Adds entries until their bytes alone pass the limit above which the store defers lists, so
    // the test follows the constant when it changes.
    for (int i = 0; items.size() <= TIniPropStorage::kDeferListsAbove; ++i) {
        const QByteArray text = "result(" + QByteArray::number(i) + ") = sum(data(:, 3));";
        history << QString::fromLatin1(text);
        items += "Item" + QByteArray::number(i) + '=' + text + "\r\n";
    }
    const QByteArray count = "Count=" + QByteArray::number(history.size()) + "\r\n";
    const QByteArray text = "[GUI]\r\nMainForm_Width=700\r\n\r\n[GUI.LBHistory_Items]\r\n" + count +
                            items + "\r\n[Octave]\r\nExePath=o\r\nLastDir=d\r\n";
    const QString ini = freshIniName();
    QVERIFY(writeAll(ini, text));

    for (const bool askFirst : {true, false}) {
        Session s(ini);
        // Atomic because the callback may run on another thread than the one that reads the
        // counter here.
        std::atomic<int> ready{0};
        s.store.setOnListsReady([&] { ++ready; });
        // A width that differs from the file's 700 shows that the plain settings arrive during the
        // restore itself.
        s.window.width = 1;
        QVERIFY(s.store.RestoreSettings());
        QCOMPARE(s.window.width, 700);
        QCOMPARE(s.restoredExePath, QStringLiteral("o"));
        QVERIFY(s.window.history.isEmpty());
        QVERIFY(s.store.listsPending());
        // Typed before the list is there. The entry must end up behind those of the file, so with
        // n entries in the file it is saved as Item n, counting from 0.
        s.window.history << QStringLiteral("typed meanwhile");
        if (askFirst) {
            s.store.finishLists();
            QCOMPARE(ready.load(), 1);
            QVERIFY(!s.store.listsPending());
            QCOMPARE(s.window.history.size(), history.size() + 1);
            QCOMPARE(s.window.history, history + QStringList{"typed meanwhile"});
        }
        QString error;
        QVERIFY2(s.store.SaveSettings(&error), qPrintable(error));
        QVERIFY(!s.store.listsPending());
        QCOMPARE(s.window.history.constLast(), QStringLiteral("typed meanwhile"));
        const QByteArray saved = readAll(ini);
        // The old entries keep their bytes and order, the count goes up by one, and the new entry
        // closes the section.
        const QByteArray more =
            "[GUI.LBHistory_Items]\r\nCount=" + QByteArray::number(history.size() + 1) + "\r\n" +
            items + "Item" + QByteArray::number(history.size()) + "=typed meanwhile\r\n";
        // Just the parts of interest are compared, since the save also adds the remaining layout
        // keys to [GUI].
        QVERIFY(saved.contains(more));
        QVERIFY(saved.endsWith("\r\n[Octave]\r\nExePath=C:\\Octave\\bin\\octave.exe\r\n"
                               "LastDir=C:\\work\r\n"));
        // The next round reads what this one wrote.
        QVERIFY(writeAll(ini, text));
    }
}

void TestSettings::saveRepairs_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    // A reader that took the mark for part of the line would miss the header, and the save would
    // then add a second [GUI] at the end.
    QTest::newRow("byte-order mark dropped, the section written once")
        << QByteArray("\xEF\xBB\xBF[GUI]\r\nMainForm_Left=5\r\n")
        << crlf("[GUI]\nMainForm_Left=5\n\n[GUI.LBHistory_Items]\nCount=1\nItem0=b\n");
    // The restore gives the one entry a, the test adds b, and the count becomes 2. [GUI] did not
    // exist and is added with the left of a fresh FakeWindow, 10.
    QTest::newRow("damaged count written back as the entries there are")
        << QByteArray("[GUI.LBHistory_Items]\nCount=2000000000\nItem0=a")
        << crlf("[GUI.LBHistory_Items]\nCount=2\nItem0=a\nItem1=b\n\n[GUI]\nMainForm_Left=10\n");
}

void TestSettings::saveRepairs()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    const QString ini = freshIniName();
    QVERIFY(writeAll(ini, before));
    Session s(ini, QStringLiteral("Left;LBHistory.Items"));
    s.store.setOnSaveProperties({});
    QVERIFY(s.store.RestoreSettings());
    s.window.history.append(QStringLiteral("b"));
    QVERIFY(s.store.SaveSettings());
    QCOMPARE(readAll(ini), after);
}

void TestSettings::fileMode_data()
{
    QTest::addColumn<int>("existingMode"); // -1: no file yet
    QTest::addColumn<int>("mode");

    // A history can hold a line such as the password typed in the test, so a file the store
    // creates must not be readable by others.
    QTest::newRow("a new file is for its owner only") << -1 << 0600;
    QTest::newRow("an existing file keeps its mode") << 0644 << 0644;
    QTest::newRow("a shared group mode stays") << 0660 << 0660;
}

void TestSettings::fileMode()
{
#ifdef Q_OS_UNIX
    QFETCH(int, existingMode);
    QFETCH(int, mode);

    const QString ini = freshIniName();
    if (existingMode >= 0) {
        QVERIFY(writeAll(ini, kExample));
        // Set explicitly because the mode of a file just created depends on the umask of the
        // process that runs the test.
        QCOMPARE(::chmod(QFile::encodeName(ini).constData(), mode_t(existingMode)), 0);
    }
    Session s(ini);
    QVERIFY(s.store.RestoreSettings());
    s.window.history.append(QStringLiteral("password = 'secret';"));
    QVERIFY(s.store.SaveSettings());
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(ini).constData(), &info), 0);
    // The mask keeps the permission bits and drops the file type, which st_mode also carries.
    QCOMPARE(int(info.st_mode & 07777), mode);
#else
    QSKIP("file modes are a POSIX matter");
#endif
}

void TestSettings::symbolicLink_data()
{
    QTest::addColumn<bool>("relative");
    QTest::addColumn<bool>("twoLinks");

    QTest::newRow("a link to a file elsewhere") << false << false;
    QTest::newRow("a relative link") << true << false;
    QTest::newRow("a link to a link") << false << true;
}

void TestSettings::symbolicLink()
{
#ifdef Q_OS_UNIX
    QFETCH(bool, relative);
    QFETCH(bool, twoLinks);

    // A dotfile manager keeps the file in its own folder and links it into place: the save goes
    // to that file, the links stay links, and the file keeps its mode.
    const QString ini = freshIniName();
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("dotfiles")));
    // The counter was raised by freshIniName just before, so this target belongs to the current
    // row.
    const QString target = m_dir.filePath(QStringLiteral("dotfiles/%1.ini").arg(m_fileCounter));
    QVERIFY(writeAll(target, "; managed\n" + kExample));
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    // The text of a relative link counts from the folder the link lies in, not from the working
    // directory. The link lies in m_dir, so dotfiles/ is found from there.
    const QString linkTo = relative ? QStringLiteral("dotfiles/%1.ini").arg(m_fileCounter) : target;
    QString middle;
    if (twoLinks) {
        middle = ini + QStringLiteral(".middle");
        QCOMPARE(::symlink(QFile::encodeName(linkTo).constData(), QFile::encodeName(middle)), 0);
    }
    QCOMPARE(::symlink(QFile::encodeName(twoLinks ? middle : linkTo).constData(),
                       QFile::encodeName(ini)),
             0);

    Session s(ini);
    QVERIFY(s.store.RestoreSettings());
    s.window.left = 33;
    QVERIFY(s.store.SaveSettings());

    // Renaming a new file onto this path would replace the link by a plain file and leave the
    // target unchanged.
    QVERIFY(QFileInfo(ini).isSymLink());
    if (twoLinks)
        QVERIFY(QFileInfo(middle).isSymLink());
    QVERIFY(!QFileInfo(target).isSymLink());
    QByteArray expected = "; managed\n" + kExample;
    // The window took its other values from this file, so one line is all that a save with a new
    // left can change.
    expected.replace("MainForm_Left=100", "MainForm_Left=33");
    QCOMPARE(readAll(target), expected);
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 07777), 0640);
    // No temporary file left beside the target.
    for (const QString& name :
         QDir(m_dir.filePath(QStringLiteral("dotfiles"))).entryList(QDir::Files))
        QVERIFY2(name.endsWith(QLatin1String(".ini")), qPrintable(name));
#else
    QSKIP("symbolic links are a POSIX matter");
#endif
}

void TestSettings::twoWindows_data()
{
    // Steps: "open A", "type A text", "close A" (a save), "edit a,b" (the history written into the
    // file by hand). The file starts with the history a, b.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("history"); // in the file at the end

    QTest::newRow("alone: our entries after the ones read")
        << QStringList{"open A", "type A y", "close A"} << QStringList{"a", "b", "y"};
    // Both windows start from a, b. B saves a, b, x; A then reads the file anew and adds just its
    // own y, instead of writing back the a, b, y it holds.
    QTest::newRow("the other window's entries, then ours")
        << QStringList{"open A", "open B", "type A y", "type B x", "close B", "close A"}
        << QStringList{"a", "b", "x", "y"};
    // Entries are not compared by text to find duplicates: what each window added is kept, even
    // when it is the same command.
    QTest::newRow("the same command in both is kept twice")
        << QStringList{"open A", "open B", "type A pwd", "type B pwd", "close B", "close A"}
        << QStringList{"a", "b", "pwd", "pwd"};
    QTest::newRow("three windows close in turn")
        << QStringList{"open A", "open B",   "type A y", "type B x", "close B",
                       "open C", "type C z", "close A",  "close C"}
        << QStringList{"a", "b", "x", "y", "z"};
    // A's first save leaves a, b, x, y in the file. Its second may add z alone, so the store has
    // to remember how much of the window's history is already written.
    QTest::newRow("a second save writes only what is new since the first")
        << QStringList{"open A",   "open B",  "type B x", "close B",
                       "type A y", "close A", "type A z", "close A"}
        << QStringList{"a", "b", "x", "y", "z"};
    // The window still holds a, but it came from the file, so it is not written again after
    // someone took it out. Just y is new.
    QTest::newRow("an entry removed by hand meanwhile stays removed")
        << QStringList{"open A", "type A y", "edit b", "close A"} << QStringList{"b", "y"};
    // A step of "edit" without a list deletes the file. With nothing on disk to add to, a and b
    // are written again along with y.
    QTest::newRow("a file deleted meanwhile gets the whole history")
        << QStringList{"open A", "type A y", "edit", "close A"} << QStringList{"a", "b", "y"};
}

void TestSettings::twoWindows()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, history);

    const QString ini = freshIniName();
    const QByteArray start = crlf("[GUI]\nMainForm_Left=1\n\n[GUI.LBHistory_Items]\nCount=2\n"
                                  "Item0=a\nItem1=b\n\n[Octave]\nExePath=o\n");
    QVERIFY(writeAll(ini, start));
    // Sessions are held by pointer because their handlers keep their address. The key is the
    // window's letter, and "open" on a letter used before replaces its session.
    std::map<QString, std::unique_ptr<Session>> windows;
    for (const QString& step : steps) {
        const QStringList words = step.split(u' ');
        const QString& verb = words[0];
        if (verb == u"edit") {
            if (words.size() == 1) {
                QVERIFY(QFile::remove(ini));
                continue;
            }
            const QStringList items = words[1].split(u',');
            // The edited file consists of the list section alone, without [GUI] and [Octave],
            // which is why the last check of this test leaves out rows with such a step.
            QByteArray text = "[GUI.LBHistory_Items]\nCount=" + QByteArray::number(items.size());
            for (qsizetype i = 0; i < items.size(); ++i)
                text += "\nItem" + QByteArray::number(i) + '=' + items[i].toUtf8();
            QVERIFY(writeAll(ini, text));
            continue;
        }
        // The access creates an empty pointer for a new letter, so a row must open a window before
        // it types into or closes it.
        std::unique_ptr<Session>& w = windows[words[1]];
        if (verb == u"open") {
            w = std::make_unique<Session>(ini, QStringLiteral("Left;LBHistory.Items"));
            QVERIFY(w->store.RestoreSettings());
        } else if (verb == u"type") {
            // The step was split at blanks, so a typed command in the rows has to be a single
            // word.
            w->window.history.append(words[2]);
        } else if (verb == u"close") {
            QString error;
            QVERIFY2(w->store.SaveSettings(&error), qPrintable(error));
        }
    }
    Session reader(ini, QStringLiteral("LBHistory.Items"));
    QVERIFY(reader.store.RestoreSettings());
    QCOMPARE(reader.window.history, history);
    // Nothing else in the file is lost on the way.
    if (std::none_of(steps.begin(), steps.end(),
                     [](const QString& x) { return x.startsWith(u"edit"); }))
        QCOMPARE(IniDocument::parse(readAll(ini)).value("Octave", "LastDir"),
                 QByteArray("C:\\work"));
}

void TestSettings::saveInsideRestoreKeepsTheList()
{
    // A logout while the start still asks its question saves from inside the restore handler,
    // before the list has reached the window.
    const QString ini = freshIniName();
    QVERIFY(writeAll(ini, "[GUI.LBHistory_Items]\nCount=2\nItem0=a\nItem1=b\n"));
    Session s(ini, QStringLiteral("LBHistory.Items"));
    s.store.setOnSaveProperties({});
    bool saved = false;
    // The save runs while RestoreSettings is still at work. It must not take the window's still
    // empty history for an emptied one and remove the two entries.
    s.store.setOnRestoreProperties([&] { saved = s.store.SaveSettings(); });
    QVERIFY(s.store.RestoreSettings());
    QVERIFY(saved);
    QCOMPARE(s.window.history, (QStringList{"a", "b"}));
    // Each line of this file belongs to the store's list, so the save turns the \n of the input
    // into \r\n. That also shows that the file was really written.
    QCOMPARE(readAll(ini), crlf("[GUI.LBHistory_Items]\nCount=2\nItem0=a\nItem1=b\n"));
}

void TestSettings::fitOnScreens_data()
{
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QList<QRect>>("areas"); // the first one is the primary screen
    QTest::addColumn<QRect>("placed");

    const QRect main(0, 0, 1920, 1040); // a 1080-line screen less its task bar
    const QRect left(-1280, 0, 1280, 1024);
    const QList<QRect> one{main};
    const QList<QRect> two{main, left};

    QTest::newRow("a window that fits is kept")
        << QRect(100, 80, 800, 600) << one << QRect(100, 80, 800, 600);
    QTest::newRow("on a screen left of the main one, kept")
        << QRect(-1200, 50, 800, 600) << two << QRect(-1200, 50, 800, 600);
    // The window runs from x = -400 to 400, with half its width on each screen, and is not forced
    // onto one of them.
    QTest::newRow("across two screens, kept")
        << QRect(-400, 100, 800, 600) << two << QRect(-400, 100, 800, 600);
    // It sticks out by 8 on each side: -8 + 1936 = 1928 against 1920, and -8 + 1056 = 1048 against
    // 1040.
    QTest::newRow("snapped a few pixels over every edge, kept")
        << QRect(-8, -8, 1936, 1056) << one << QRect(-8, -8, 1936, 1056);
    QTest::newRow("dragged a little off the top left, kept")
        << QRect(-20, -10, 700, 500) << one << QRect(-20, -10, 700, 500);
    // An overhang of 20 is kept in the row before and 33 is not. The left goes to 0 while the top
    // of 10, which is fine, stays.
    QTest::newRow("further off the left than the margin: moved on")
        << QRect(-33, 10, 700, 500) << one << QRect(0, 10, 700, 500);
    QTest::newRow("larger than the screen: the screen's size")
        << QRect(100, 80, 99999, 99999) << one << QRect(0, 0, 1920, 1040);
    // The right and bottom edges are put on those of the screen: 1920 - 800 = 1120 and 1040 - 600
    // = 440.
    QTest::newRow("far right and below: moved back onto the screen")
        << QRect(99999, 99999, 800, 600) << one << QRect(1120, 440, 800, 600);
    // The bottom is at 700 + 600 = 1300, which is 260 too low, so the top goes up from 700 to 440.
    QTest::newRow("partly under the task bar: moved up by the overhang")
        << QRect(100, 700, 800, 600) << one << QRect(100, 440, 800, 600);
    // The window spans x from -2000 to -1100 and so overlaps the left screen, which begins at
    // -1280, but not the main one. It moves to that screen's corner and keeps its size.
    QTest::newRow("above and left of everything: onto the screen it touches")
        << QRect(-2000, -300, 900, 700) << two << QRect(-1280, 0, 900, 700);
    // Nothing of the window from -1200 to -400 lies on the one screen left, so the primary is
    // used; the top of 50 fits there and is kept.
    QTest::newRow("on a screen that is gone: onto the primary")
        << QRect(-1200, 50, 800, 600) << one << QRect(0, 50, 800, 600);
    QTest::newRow("too small (a number that did not convert): the minimum")
        << QRect(100, 80, 0, 0) << one << QRect(100, 80, 200, 150);
    // The window covers the 1280 columns of the side screen and just 320 of the main one, so it
    // goes to the side screen and is cut from 1600 by 1200 to its size.
    QTest::newRow("larger than a small screen on the side: that screen's size")
        << QRect(-1280, 0, 1600, 1200) << QList<QRect>{main, QRect(-1280, 0, 1280, 1024)}
        << QRect(-1280, 0, 1280, 1024);
    // Without a screen there is nothing to fit to, and not even the minimum height is applied to
    // the 9.
    QTest::newRow("no screen known: as stored")
        << QRect(5, 5, 99999, 9) << QList<QRect>{} << QRect(5, 5, 99999, 9);
}

void TestSettings::fitOnScreens()
{
    QFETCH(QRect, stored);
    QFETCH(QList<QRect>, areas);
    QFETCH(QRect, placed);

    // The 0 is the index of the primary screen in areas, and the size is the minimum that the row
    // with a size of 0 by 0 expects.
    QCOMPARE(window_placement::fitOnScreens(stored, areas, 0, QSize(200, 150)), placed);
}

void TestSettings::storeStrings()
{
    const QString ini = freshIniName();
    QVERIFY(writeAll(ini, "[Octave]\nExePath=\nLastDir=C:\\w\n"));
    Session s(ini, QString());
    s.store.setOnRestoreProperties({});
    s.store.setOnSaveProperties({});
    QCOMPARE(s.store.IniSection(), QStringLiteral("GUI"));
    QVERIFY(s.store.RestoreSettings());

    // The default is given both when the whole section is missing, as here, and when just the key
    // is, as with Missing below.
    QCOMPARE(s.store.ReadStoreString(QStringLiteral("ExePath"), QStringLiteral("d")),
             QStringLiteral("d")); // section GUI is missing
    s.store.setIniSection(QStringLiteral("octave"));
    // The key is there with no text, so the empty text is returned and not the default. Section
    // and key are found although their case differs from the file's.
    QCOMPARE(s.store.ReadStoreString(QStringLiteral("exepath"), QStringLiteral("d")), QString());
    QCOMPARE(s.store.ReadStoreString(QStringLiteral("Missing"), QStringLiteral("d")),
             QStringLiteral("d"));

    // On disk values are the UTF-8 bytes of the text, nothing converted or escaped.
    s.store.setOnSaveProperties([&s] {
        s.store.setIniSection(QStringLiteral("Octave"));
        // The value ends with a quote but starts with a slash, so no quotes are added. The letter
        // beyond ASCII is written as two bytes.
        s.store.WriteStoreString(QStringLiteral("ExePath"),
                                 QStringLiteral("/home/j\u00fcrgen/octave \"7\""));
        // An empty text removes the key from the file, so LastDir is missing from the result.
        s.store.WriteStoreString(QStringLiteral("LastDir"), QString());
        s.store.setIniSection(QStringLiteral("GUI"));
    });
    QVERIFY(s.store.SaveSettings());
    QCOMPARE(readAll(ini), crlf("[Octave]\nExePath=/home/j\xc3\xbcrgen/octave \"7\"\n"));
}

void TestSettings::unreadableFileIsNeverOverwritten_data()
{
    QTest::addColumn<bool>("directory");
    QTest::newRow("a directory in its place") << true; // unreadable even for root
    QTest::newRow("no read permission") << false;
}

void TestSettings::unreadableFileIsNeverOverwritten()
{
    QFETCH(bool, directory);

    const QString ini = freshIniName();
    if (directory) {
        // The folder inside keeps the directory from being empty, so a plain attempt to remove it
        // and put a file in its place would fail.
        QVERIFY(QDir().mkpath(ini + QStringLiteral("/inside")));
    } else {
        QVERIFY(writeAll(ini, kExample));
        QVERIFY(QFile::setPermissions(ini, QFile::WriteOwner));
        // Root can read a file whatever its mode says. The row would then test nothing, so it is
        // skipped.
        QFile probe(ini);
        if (probe.open(QIODevice::ReadOnly))
            QSKIP("permissions do not bind this user (root)");
    }
    Session s(ini);
    const QStringList layoutBefore{QString::number(s.window.left), s.window.windowState};

    QString error;
    // The restore fails and names the file in its message, yet the handler still runs once, with
    // the defaults, and the layout in the window stays untouched.
    QVERIFY(!s.store.RestoreSettings(&error));
    QVERIFY2(error.contains(QFileInfo(ini).fileName()), qPrintable(error));
    QCOMPARE(s.store.errorString(), error);
    QCOMPARE(s.restoreCalls, 1); // the window still goes on, with defaults
    QCOMPARE(s.restoredExePath, QString());
    QCOMPARE(s.restoredLastDir, QStringLiteral("-"));
    QCOMPARE((QStringList{QString::number(s.window.left), s.window.windowState}), layoutBefore);
    QVERIFY(!s.store.isRestored());

    s.window.history = QStringList{"x"};
    // The save reports success but leaves the file alone. Nothing could be read, so writing would
    // replace content the store has not seen with the window's defaults.
    QVERIFY(s.store.SaveSettings());
    if (directory) {
        QVERIFY(QFileInfo(ini).isDir());
    } else {
        // Reading has to be allowed again before the bytes can be compared.
        QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(readAll(ini), kExample);
    }
    QCOMPARE(QDir(m_dir.path())
                 .entryList({QFileInfo(ini).fileName() + u'*'}, QDir::AllEntries | QDir::Hidden),
             QStringList{QFileInfo(ini).fileName()});
}

void TestSettings::writeFailureKeepsOldFile_data()
{
    QTest::addColumn<bool>("lockFolder");
    QTest::newRow("read-only folder") << true;
    // On Unix a rename can replace a read-only file as long as its folder is writable, so the
    // store has to respect the file's own mode before it writes.
    QTest::newRow("read-only file") << false;
}

void TestSettings::writeFailureKeepsOldFile()
{
    QFETCH(bool, lockFolder);

    // A folder of its own, because the shared one must stay writable for the other tests.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("front.ini"));
    QVERIFY(writeAll(ini, kExample));
    const QString locked = lockFolder ? dir.path() : ini;
    const QFile::Permissions original = QFile::permissions(locked);
    // The execute bit lets the process enter the folder when it is the folder that is locked.
    // Without it the restore below could not open the file.
    QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    // The test macros return from the function on failure or skip. The guard then puts the
    // permissions back before dir, declared earlier, is removed with its content.
    auto unlock = qScopeGuard([&] { QFile::setPermissions(locked, original); });
    if (QFileInfo(ini).isWritable() && lockFolder == false)
        QSKIP("permissions do not bind this user (root)");
    if (lockFolder) {
        QFile probe(dir.filePath(QStringLiteral("probe")));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QSKIP("permissions do not bind this user (root)");
        }
    }

    Session s(ini);
    QVERIFY(s.store.RestoreSettings());
    s.window.history.append(QStringLiteral("y = 2"));
    QString error;
    QVERIFY(!s.store.SaveSettings(&error));
    QVERIFY2(error.contains(QStringLiteral("front.ini")), qPrintable(error));
    QCOMPARE(readAll(ini), kExample);
    // The permissions are put back by hand here, ahead of the last check, so the guard has nothing
    // left to do.
    unlock.dismiss();
    QFile::setPermissions(locked, original);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"front.ini"});
}

void TestSettings::fullDiskKeepsOldFile()
{
#ifdef Q_OS_UNIX
    // A file-size limit makes writes fail like a full disk would, for any user.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("front.ini"));
    QVERIFY(writeAll(ini, kExample));
    Session s(ini);
    QVERIFY(s.store.RestoreSettings());
    s.window.history.append(QStringLiteral("y = 2"));

    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered, which the process may raise again without special rights. At
    // 64 bytes it is shorter than kExample, so a complete new file cannot be written.
    small.rlim_cur = 64;
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. When it is ignored,
    // the write returns an error that the store can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool saved = s.store.SaveSettings(&error);
    // Limit and signal handler are put back before the first check, since a failing check returns
    // at once and would leave the limit on the rest of the run, its log file included.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!saved);
    QVERIFY2(error.contains(QStringLiteral("front.ini")), qPrintable(error));
    QCOMPARE(readAll(ini), kExample);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"front.ini"});

    // A folder that does not exist fails just as clearly.
    Session lost(dir.filePath(QStringLiteral("gone/front.ini")));
    QVERIFY(lost.store.RestoreSettings());
    QVERIFY(!lost.store.SaveSettings(&error));
    QVERIFY2(error.contains(QStringLiteral("front.ini")), qPrintable(error));
#else
    QSKIP("needs a file-size limit");
#endif
}

// Runs without a GUI application, so the tests need no display; QRect and QSize belong to Qt Core.
// The class is declared in a source file, so the output of moc has to be included after it.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
