// The command history: the list the pane shows and the settings store, the console's recall
// over it, the pane's filter, and what a save writes when another window saved meanwhile.
#include "console/ConsoleModel.h"
#include "history/HistoryModel.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Gives the recall order as Qt strings so the tables can compare it directly: oldest first, so the
// last element is what the first Up brings.
QStringList recallOf(const HistoryModel& model)
{
    QStringList out;
    for (const std::string& entry : model.recallEntries())
        out << QString::fromStdString(entry);
    return out;
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Each text goes in with its own length instead of as a C string, so its bytes reach the list as
// they are, with no conversion to text on the way that would alter bytes that are not UTF-8.
HistoryEntries entriesOf(const QByteArrayList& texts)
{
    HistoryEntries list;
    for (const QByteArray& text : texts)
        list.append(std::string_view(text.constData(), std::size_t(text.size())));
    return list;
}

// The inverse of entriesOf. Each entry is copied out by pointer and length, so the result stays
// valid when the list was only a temporary, as it is for the merged list in mergeAtSave.
QByteArrayList bytesOf(const HistoryEntries& list)
{
    QByteArrayList out;
    for (std::size_t i = 0; i < list.size(); ++i)
        out << QByteArray(list.at(i).data(), qsizetype(list.at(i).size()));
    return out;
}

} // namespace

// Qt Test calls the private slots by name. A slot with a matching _data slot runs once for each
// row of that table and fetches the columns by their names, so a renamed column has to change in
// both places. The slots without a table run once, and each builds its own model, so no history
// carries over from one case to the next.
class TestHistory : public QObject {
    Q_OBJECT

private slots:
    void recall_data();
    void recall();
    void recallHoldsTheNewestThatFit();
    void entriesKeepTheirBytes_data();
    void entriesKeepTheirBytes();
    void manyEntriesInOneBuffer();
    void filter_data();
    void filter();
    void preparedFilterAgreesWithText_data();
    void preparedFilterAgreesWithText();
    void mergeAtSave_data();
    void mergeAtSave();
    void viewsAreToldOfChanges();
    void consoleRecallsFromTheSharedModel();
};

void TestHistory::recall_data()
{
    // Steps: "+text" a command that went out (listed and recalled), "~text" a line entered at
    // the console only (an answer, a line still waiting), "load:a|b" the list from the settings
    // file, "^" Up, "v" Down. The walk begins on `typed` with the cursor after `cursor`
    // characters.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("shown");
    // The two lists are checked separately because they follow different rules: recalled holds a
    // text once, at its newest place, and no empty ones, while listed keeps repeats and empty
    // commands but not lines that were only entered at the console.
    QTest::addColumn<QStringList>("recalled");
    QTest::addColumn<QStringList>("listed");

    QTest::newRow("Up recalls the newest command, then older")
        << QStringList{"+a", "+b", "^", "^"} << "" << 0 << "a" << QStringList{"a", "b"}
        << QStringList{"a", "b"};
    QTest::newRow("Down from the typed line wraps to the oldest")
        << QStringList{"+a", "+b", "v"} << "" << 0 << "a" << QStringList{"a", "b"}
        << QStringList{"a", "b"};
    // The walk is a ring with the typed line as one of its places. With a and b in the list, the
    // three steps up show b, then a, then "draft" again.
    QTest::newRow("past the oldest back to the typed line")
        << QStringList{"+a", "+b", "^", "^", "^"} << "draft" << 0 << "draft"
        << QStringList{"a", "b"} << QStringList{"a", "b"};
    QTest::newRow("a repeated command: recalled once at its newest place, listed twice")
        << QStringList{"+a", "+b", "+a", "^", "^"} << "" << 0 << "b" << QStringList{"b", "a"}
        << QStringList{"a", "b", "a"};
    QTest::newRow("an empty command is listed, not recalled")
        << QStringList{"+a", "+", "^"} << "" << 0 << "a" << QStringList{"a"}
        << QStringList{"a", ""};
    QTest::newRow("an answer entered at the console is recalled, not listed")
        << QStringList{"+a", "~Bob", "^"} << "" << 0 << "Bob" << QStringList{"a", "Bob"}
        << QStringList{"a"};
    QTest::newRow("a line that waited moves to the newest place when it goes out")
        << QStringList{"~a", "~b", "+a", "^"} << "" << 0 << "a" << QStringList{"b", "a"}
        << QStringList{"a"};
    QTest::newRow("no entries: Up keeps the text")
        << QStringList{"^", "v"} << "x" << 1 << "x" << QStringList{} << QStringList{};

    // Two of the four entries begin with "pl", so a walk with that prefix has three places:
    // plot(y), plot(x) and the typed text. The fourth Up is therefore back at plot(y).
    const QStringList plots{"+plot(x)", "+disp(a)", "+plot(y)", "+x=1"};
    const QStringList plotEntries{"plot(x)", "disp(a)", "plot(y)", "x=1"};
    QTest::newRow("text before the cursor: the newest entry beginning with it")
        << plots + QStringList{"^"} << "pl" << 2 << "plot(y)" << plotEntries << plotEntries;
    QTest::newRow("then the older ones beginning with it")
        << plots + QStringList{"^", "^"} << "pl" << 2 << "plot(x)" << plotEntries << plotEntries;
    // The cursor stands after two characters, so "pl" is searched for and the Q is not. That Q has
    // to come back with the typed text once the matching entries are used up.
    QTest::newRow("past the oldest of them back to the typed text")
        << plots + QStringList{"^", "^", "^"} << "plQ" << 2 << "plQ" << plotEntries << plotEntries;
    QTest::newRow("and round again with the same text")
        << plots + QStringList{"^", "^", "^", "^"} << "plQ" << 2 << "plot(y)" << plotEntries
        << plotEntries;
    QTest::newRow("only the text before the cursor counts")
        << plots + QStringList{"^"} << "diX" << 2 << "disp(a)" << plotEntries << plotEntries;
    QTest::newRow("no entry begins with it: nothing changes")
        << plots + QStringList{"^", "v"} << "zz" << 2 << "zz" << plotEntries << plotEntries;

    // The loaded list takes the newer places even though "typed now" was entered first. Of the two
    // a's the later one counts and the empty entry drops out, which leaves b, a, c, typed now.
    // Three steps up from the end reach a.
    QTest::newRow("the loaded list is recalled after what was entered before it, each once")
        << QStringList{"~typed now", "load:a|b||a|c|typed now", "^", "^", "^"} << "" << 0 << "a"
        << QStringList{"b", "a", "c", "typed now"}
        << QStringList{"a", "b", "", "a", "c", "typed now"};
    // Here x was sent before the load, so it leaves the list but stays in the recall as the older
    // line: the first Up shows a, the second x.
    QTest::newRow("a load replaces the list, the recall keeps what was entered")
        << QStringList{"+x", "load:a", "^", "^"} << "" << 0 << "x" << QStringList{"x", "a"}
        << QStringList{"a"};
}

void TestHistory::recall()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, typed);
    QFETCH(int, cursor);
    QFETCH(QString, shown);
    QFETCH(QStringList, recalled);
    QFETCH(QStringList, listed);

    HistoryModel model;
    QString line = typed;
    for (const QString& step : steps) {
        if (step == QLatin1String("^") || step == QLatin1String("v")) {
            // The model gets the whole line, the part before the cursor and the cursor itself, as
            // they stand after the previous step. A walk of several steps therefore runs on what
            // the last one left behind, not on the originally typed text.
            const auto got = model.step(step == QLatin1String("^") ? -1 : 1, utf8(line),
                                        utf8(line.left(cursor)), cursor);
            // An empty result means there is nothing to show, and line and cursor stay as they
            // were. A result without a cursor puts it at the end of the new line.
            if (got) {
                line = QString::fromUtf8(got->text.data(), qsizetype(got->text.size()));
                cursor = got->cursor.value_or(int(line.size()));
            }
        } else if (step.startsWith(QLatin1Char('+'))) {
            model.append(step.mid(1));
        } else if (step.startsWith(QLatin1Char('~'))) {
            model.remember(utf8(step.mid(1)));
        } else if (step.startsWith(QLatin1String("load:"))) {
            // The split keeps empty parts, so "a|b||a" loads four entries, the third of them
            // empty.
            model.load(step.mid(5).split(QLatin1Char('|')));
        }
    }
    QCOMPARE(line, shown);
    QCOMPARE(recallOf(model), recalled);
    QCOMPARE(model.entries(), listed);
}

void TestHistory::recallHoldsTheNewestThatFit()
{
    // The line being edited takes one of the places; the list itself keeps everything.
    HistoryModel model;
    for (int i = 0; i < 300; ++i)
        model.append(QString::number(i));
    // With 300 distinct commands the oldest ones fall out of the recall. From 45 to 299 are 255
    // entries, one less than kRecallMax, while size() still counts 300.
    QCOMPARE(int(model.recallEntries().size()), HistoryModel::kRecallMax - 1);
    QCOMPARE(model.recallEntries().front(), std::string("45"));
    QCOMPARE(model.recallEntries().back(), std::string("299"));
    QCOMPARE(model.size(), 300);
    std::optional<HistoryModel::Recalled> step;
    // One step for each place in the ring: the first kRecallMax - 1 steps pass the recalled
    // entries, and the last one lands on the typed line again.
    for (int i = 0; i < HistoryModel::kRecallMax; ++i)
        step = model.step(-1, "draft", "", 0);
    QVERIFY(step);
    QCOMPARE(std::string(step->text), std::string("draft"));

    // A long stored list: only the newest that fit are looked at, each once.
    QStringList many;
    // The numbers 0 to 999 come round a hundred times. The newest 255 different ones are 745 to
    // 999 of the last round, so the earlier rounds must add nothing to the recall.
    for (int i = 0; i < 100000; ++i)
        many << QString::number(i % 1000);
    HistoryModel big;
    big.load(many);
    QCOMPARE(int(big.recallEntries().size()), HistoryModel::kRecallMax - 1);
    QCOMPARE(big.recallEntries().back(), std::string("999"));
    QCOMPARE(big.recallEntries().front(), std::string("745"));
    QCOMPARE(big.size(), 100000);
}

void TestHistory::entriesKeepTheirBytes_data()
{
    QTest::addColumn<QByteArrayList>("texts");
    QTest::newRow("tabs and controls") << QByteArrayList{"a\tb", "\t", "x\x01y", "end\x7f"};
    QTest::newRow("beyond ASCII") << QByteArrayList{"s = 'Gr\xc3\xbc\xc3\x9f\xe2\x9c\x93';",
                                                    "\xf0\x9f\x98\x80"};
    // A lone 0x80, a lead byte with nothing after it and 0xff 0xfe cannot be decoded as UTF-8. A
    // detour through QString would replace them, so these rows show that the list holds bytes.
    QTest::newRow("bytes that are no UTF-8") << QByteArrayList{"\xff\xfe", "a\xc3", "\x80"};
    QTest::newRow("empty ones anywhere") << QByteArrayList{"", "a", "", "", "b", ""};
    QTest::newRow("a very long one between short ones")
        << QByteArrayList{"x", QByteArray(3 * 1024 * 1024, 'q') + "!", "y"};
    QTest::newRow("repeats stay repeats") << QByteArrayList{"a = 1", "a = 1", "b", "a = 1"};
}

void TestHistory::entriesKeepTheirBytes()
{
    QFETCH(QByteArrayList, texts);
    const HistoryEntries list = entriesOf(texts);
    QCOMPARE(bytesOf(list), texts);
    QCOMPARE(qsizetype(list.size()), texts.size());
    // The joined texts have no separators, so byteSize counts the entries' own bytes and nothing
    // for terminators or offsets.
    QCOMPARE(qsizetype(list.byteSize()), texts.join().size());

    // Any part of it appended to another list comes over whole, after what that one holds.
    for (std::size_t from = 0; from <= list.size(); ++from) {
        // The range is half open and starts with to equal to from, so empty ranges are tried at
        // each position, including the one behind the last entry. Those must leave "before" alone
        // in the list.
        for (std::size_t to = from; to <= list.size(); ++to) {
            HistoryEntries part = entriesOf({"before"});
            part.append(list, from, to);
            QCOMPARE(bytesOf(part),
                     QByteArrayList{"before"} + texts.mid(qsizetype(from), qsizetype(to - from)));
        }
    }

    // The model lists them as they are, shows them as text, and sends the bytes.
    HistoryModel model;
    model.load(entriesOf(texts));
    QCOMPARE(model.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // Bytes and text are checked separately because the text cannot stand in for the bytes:
        // fromUtf8 turns invalid ones into replacement characters, and different entries may then
        // look alike.
        QCOMPARE(QByteArray(model.entryBytes(i).data(), qsizetype(model.entryBytes(i).size())),
                 texts[i]);
        QCOMPARE(model.entry(i), QString::fromUtf8(texts[i]));
    }
}

void TestHistory::manyEntriesInOneBuffer()
{
    // A million entries cost their bytes and an offset each: the list is a few large blocks.
    HistoryEntries list;
    std::size_t bytes = 0;
    for (int i = 0; i < 1000000; ++i) {
        // Entries 3, 10, 17 and so on are empty, so many neighbouring entries share an offset or
        // nearly do. The ones read back below are chosen to fit: 3 is empty, while 1 and 999999,
        // which is divisible by 7, are not.
        const std::string text = i % 7 == 3 ? std::string() : "x(" + std::to_string(i) + ") = 1;";
        bytes += text.size();
        list.append(text);
    }
    QCOMPARE(list.size(), std::size_t(1000000));
    QCOMPARE(list.byteSize(), bytes);
    QCOMPARE(std::string(list.at(3)), std::string());
    QCOMPARE(std::string(list.at(1)), std::string("x(1) = 1;"));
    QCOMPARE(std::string(list.at(999999)), std::string("x(999999) = 1;"));

    HistoryModel model;
    QSignalSpy reset(&model, &HistoryModel::reset);
    model.load(std::move(list));
    // The views hear of the whole load once, not once per entry, which matters with a million of
    // them.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.size(), 1000000);
    // Up recalls the newest, each once, the empty ones not.
    QCOMPARE(int(model.recallEntries().size()), HistoryModel::kRecallMax - 1);
    QCOMPARE(model.recallEntries().back(), std::string("x(999999) = 1;"));
    model.append(QStringLiteral("one more"));
    QCOMPARE(model.entry(1000000), QStringLiteral("one more"));
    QCOMPARE(model.entry(999999), QStringLiteral("x(999999) = 1;"));
}

void TestHistory::filter_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("passes");

    QTest::newRow("an empty filter passes everything") << "x = 1"
                                                       << "" << true;
    // The reverse of the row above: an empty entry contains no character, so a filter of even one
    // letter hides it.
    QTest::newRow("an empty entry passes only an empty filter") << ""
                                                                << "x" << false;
    QTest::newRow("contained anywhere") << "plot(x, y)"
                                        << "x, " << true;
    QTest::newRow("letters without case") << "Plot(X)"
                                          << "pLOT(x" << true;
    QTest::newRow("letters beyond ASCII without case")
        << QStringLiteral("\u00c9t\u00e9 = 1") << QStringLiteral("\u00e9T\u00c9") << true;
    QTest::newRow("not contained") << "plot(x)"
                                   << "ploty" << false;
    QTest::newRow("spaces count") << "a=1"
                                  << "a =" << false;
}

void TestHistory::filter()
{
    QFETCH(QString, entry);
    QFETCH(QString, filter);
    QFETCH(bool, passes);
    QCOMPARE(HistoryModel::matches(entry, filter), passes);
}

void TestHistory::preparedFilterAgreesWithText_data()
{
    QTest::addColumn<QString>("filter");
    QTest::newRow("empty") << QString();
    QTest::newRow("ASCII letters") << "PlOt";
    QTest::newRow("ASCII with blanks and signs") << "x = ";
    QTest::newRow("a tab") << "\t";
    QTest::newRow("beyond ASCII") << QStringLiteral("\u00e9T\u00c9");
    // Case folding maps the Kelvin sign, U+212A, to a plain k. An ASCII filter can therefore match
    // an entry whose bytes hold no ASCII k, and a byte comparison that only folds A to Z would
    // disagree with the text test here.
    QTest::newRow("a letter the Kelvin sign folds to") << "k";
    QTest::newRow("the Kelvin sign itself") << QStringLiteral("\u212a");
    // Forty letters are just as many as the longest entry below has, the forty capital A's. The
    // match can only begin at that entry's first byte and must end at its last.
    QTest::newRow("longer than any entry") << QString(40, u'a');
}

void TestHistory::preparedFilterAgreesWithText()
{
    // The filter the list applies to the entries' bytes passes exactly what the text test
    // passes, for entries plain and not.
    QFETCH(QString, filter);
    const QByteArrayList entries{"plot(x)",
                                 "PLOT(Y)",
                                 "x = 1",
                                 "a\tb",
                                 "",
                                 "\xc3\x89t\xc3\xa9 = 1",
                                 "\xe2\x84\xaa = 273",
                                 "make",
                                 "\xff bytes",
                                 QByteArray(40, 'A')};
    const HistoryModel::Filter prepared(filter);
    for (const QByteArray& entry : entries) {
        // The left side works on the raw bytes, the right side on the decoded text. The test asks
        // only that both agree, so a change to what matches() accepts has to be made in the
        // prepared filter too.
        QCOMPARE(prepared(std::string_view(entry.constData(), std::size_t(entry.size()))),
                 HistoryModel::matches(QString::fromUtf8(entry), filter));
    }
    // Typing on narrows; deleting a character does not.
    if (!filter.isEmpty()) {
        // Whatever contains "PlOtz" also contains "PlOt", so the longer filter can only drop
        // entries. "PlO" may let in entries that "PlOt" kept out and must not count as narrowing.
        // A filter of one character is exempt from the second check, since shortening it leaves
        // the empty filter.
        QVERIFY(HistoryModel::Filter(filter + u'z').narrows(prepared));
        QVERIFY(!HistoryModel::Filter(filter.left(filter.size() - 1)).narrows(prepared) ||
                filter.size() == 1);
    }
}

void TestHistory::mergeAtSave_data()
{
    QTest::addColumn<QByteArrayList>("saved");
    QTest::addColumn<QByteArrayList>("ours");
    // How many entries at the front of ours the file is already known to hold. Only what follows
    // them is new. With a, b, c and 2, that is c, which goes behind whatever the file holds by
    // now.
    QTest::addColumn<int>("oursInFile");
    QTest::addColumn<QByteArrayList>("written");

    QTest::newRow("nobody else saved: our new entries follow what was read")
        << QByteArrayList{"a", "b"} << QByteArrayList{"a", "b", "c"} << 2
        << QByteArrayList{"a", "b", "c"};
    QTest::newRow("the other window's entries first, then ours")
        << QByteArrayList{"a", "b", "x", "y"} << QByteArrayList{"a", "b", "c", "d"} << 2
        << QByteArrayList{"a", "b", "x", "y", "c", "d"};
    // The count decides, not the text: our c lies behind the one entry counted as in the file, so
    // it is written although the file already ends with a c.
    QTest::newRow("an entry typed in both windows is kept twice")
        << QByteArrayList{"a", "c"} << QByteArrayList{"a", "c"} << 1
        << QByteArrayList{"a", "c", "c"};
    QTest::newRow("an entry removed from the file by hand stays removed")
        << QByteArrayList{"b"} << QByteArrayList{"a", "b", "c"} << 2 << QByteArrayList{"b", "c"};
    QTest::newRow("nothing new of ours: the file's list as it is")
        << QByteArrayList{"a", "x"} << QByteArrayList{"a"} << 1 << QByteArrayList{"a", "x"};
    // The count of 2 is larger than our list, which is empty by now. The merge has to cope with
    // that and write just the file's entries.
    QTest::newRow("ours emptied since: nothing of ours twice")
        << QByteArrayList{"a", "b"} << QByteArrayList{} << 2 << QByteArrayList{"a", "b"};
    QTest::newRow("empty entries and bytes that are no UTF-8 stay as they are")
        << QByteArrayList{"", "\xff\xfe"} << QByteArrayList{"", "\xc3\xa9", "\xff"} << 1
        << QByteArrayList{"", "\xff\xfe", "\xc3\xa9", "\xff"};
}

void TestHistory::mergeAtSave()
{
    QFETCH(QByteArrayList, saved);
    QFETCH(QByteArrayList, ours);
    QFETCH(int, oursInFile);
    QFETCH(QByteArrayList, written);
    QCOMPARE(bytesOf(HistoryModel::mergeAtSave(entriesOf(saved), entriesOf(ours), oursInFile)),
             written);
}

void TestHistory::viewsAreToldOfChanges()
{
    HistoryModel model;
    QSignalSpy appended(&model, &HistoryModel::appended);
    QSignalSpy reset(&model, &HistoryModel::reset);
    model.load({"a", "b"});
    QCOMPARE(reset.count(), 1);
    model.append(QString());
    model.append(QStringLiteral("c"));
    QCOMPARE(appended.count(), 2);
    // Both arguments carry the index of the new entry, not the count: two entries were loaded, the
    // empty command took index 2, and c is at 3. The empty command was announced like any other.
    QCOMPARE(appended.at(1).at(0).value<qsizetype>(), 3);
    QCOMPARE(appended.at(1).at(1).value<qsizetype>(), 3);
    // A line only entered at the console is no entry of the list.
    model.remember("answer");
    QCOMPARE(appended.count(), 2);
}

void TestHistory::consoleRecallsFromTheSharedModel()
{
    // Declared before the console, which keeps using it through setHistory, so that it is
    // destroyed after it.
    HistoryModel shared;
    shared.load({"from the file"});
    ConsoleModel console;
    console.setHistory(&shared);
    auto open = [&] {
        console.openInputLine(">", ConsoleColour::Black, ConsoleColour::White, ConsoleColour::Black,
                              ConsoleColour::White);
    };
    open();
    console.insertText("typed");
    QVERIFY(console.enter(nullptr));
    // Entered at the console: recalled, but the list has only what went out as a command.
    QCOMPARE(recallOf(shared), (QStringList{"from the file", "typed"}));
    QCOMPARE(shared.entries(), QStringList{"from the file"});
    // Sent by another way than the console, yet the next walk has to find it as the newest line,
    // ahead of "typed".
    shared.append(QStringLiteral("sent from the list"));
    open();
    console.historyUp();
    QCOMPARE(QString::fromStdString(console.inputText()), QStringLiteral("sent from the list"));
    console.historyUp();
    QCOMPARE(QString::fromStdString(console.inputText()), QStringLiteral("typed"));

    // Back on its own history the console recalls nothing of the shared one.
    console.setHistory(nullptr);
    // The open line still holds "typed" from the last step up. Entering it now puts it into the
    // console's own history, as the first line there, and again only into the recall, not the
    // list.
    QVERIFY(console.enter(nullptr));
    QCOMPARE(console.history().entries(), QStringList{});
    QCOMPARE(recallOf(console.history()), QStringList{"typed"});
}

// The models need no windows, so a core application without a GUI is enough and the test runs
// without a display.
QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
