// The variable viewer's core: the paths it opens, the helper's answers read back exactly, the
// short forms, the lines that write a cell back, the cache of blocks and the copied text.
#include "editor/EditForwarding.h"
#include "variables/VariableBlock.h"
#include "variables/VariableCache.h"
#include "variables/VariableEdit.h"
#include "variables/VariablePath.h"

#include <QTest>

namespace {

// Puts a whole reply together around the part a test varies. The shape line is tab-separated:
// kind, class, size, rows, columns and a last field that is "c" for complex values and empty
// otherwise, hence the trailing tab in most calls. The block line gives first row, last row, first
// column, last column. The rows must bring their own line end, as the closing line follows
// directly.
QByteArray answer(const QByteArray& shape, const QByteArray& block, const QByteArray& rows)
{
    return "vantrel-variable 1\n" + shape + "\nblock\t" + block + "\n" + rows +
           "end vantrel-variable\n";
}

// The default of 3 by 4 matters to the write-back tests: cell (2,3) lies inside it and row 4 just
// outside.
VariableShape shapeOf(const char* className, VariableShape::Kind kind, qlonglong rows = 3,
                      qlonglong columns = 4)
{
    VariableShape s;
    s.className = QLatin1String(className);
    s.kind = kind;
    s.rows = rows;
    s.columns = columns;
    s.size = QStringLiteral("%1x%2").arg(rows).arg(columns);
    return s;
}

} // namespace

// Lets the test tables carry a VariableShape: addColumn and QFETCH pass their values through Qt's
// meta-type system.
Q_DECLARE_METATYPE(VariableShape)

class TestVariables : public QObject {
    Q_OBJECT

private slots:
    // The steps column is the path without its variable's name, as Octave code: each step gives
    // two entries, its type and its argument. So s(2).name gives "()" with {2}, then "." with
    // "name".
    void pathsParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("canonical");
        QTest::addColumn<QByteArray>("steps");
        QTest::newRow("a name") << "A"
                                << "A" << QByteArray("{}");
        QTest::newRow("blanks around") << "  x_1 "
                                       << "x_1" << QByteArray("{}");
        QTest::newRow("a field of an element")
            << "s(2).name"
            << "s(2).name" << QByteArray("{\"()\", {2}, \".\", \"name\"}");
        // The blank after the comma is accepted but does not survive into the canonical text.
        QTest::newRow("a cell element, two indices") << "c{3, 1}"
                                                     << "c{3,1}" << QByteArray("{\"{}\", {3,1}}");
        // Five steps, so ten entries, in the order in which they are applied to s.
        QTest::newRow("deep") << "s.a.b{2}(1).c"
                              << "s.a.b{2}(1).c"
                              << QByteArray("{\".\", \"a\", \".\", \"b\", \"{}\", {2}, \"()\", "
                                            "{1}, \".\", \"c\"}");
    }
    void pathsParse()
    {
        QFETCH(QString, text);
        QFETCH(QString, canonical);
        QFETCH(QByteArray, steps);
        const auto path = VariablePath::parse(text);
        // QVERIFY leaves the test function when it fails, so the path is not dereferenced when
        // parsing gave nothing.
        QVERIFY(path);
        QCOMPARE(path->text(), canonical);
        QCOMPARE(path->stepsCode(), steps);
    }

    // The path becomes part of lines that Octave runs, so the parser takes names and literal
    // indexes and must refuse what would need evaluating, even where Octave itself would accept
    // it.
    void pathsRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("a digit first") << "1x";
        QTest::newRow("a keyword") << "end";
        QTest::newRow("code after the name") << "A; system('rm -rf ~')";
        QTest::newRow("a quote") << "s.('a')";
        QTest::newRow("an expression as index") << "A(i)";
        QTest::newRow("index zero") << "A(0)";
        QTest::newRow("a negative index") << "c{-1}";
        // Cells are shown and addressed by row and column, so two indices are the limit.
        QTest::newRow("three indices") << "c{1,2,3}";
        QTest::newRow("a colon") << "A(:)";
        QTest::newRow("unclosed") << "c{1";
        QTest::newRow("a dot alone") << "s.";
        QTest::newRow("a line end") << "a\nb";
        // Twenty digits, more than a 64-bit integer can hold: it must be refused and not wrap
        // round to some other index.
        QTest::newRow("a huge index") << "c{99999999999999999999}";
        // Octave's own limit for a name (namelengthmax) is 63 characters; this is one more.
        QTest::newRow("a name too long") << QString(64, u'a');
    }
    void pathsRefused()
    {
        QFETCH(QString, text);
        QString error;
        QVERIFY(!VariablePath::parse(text, &error));
        QVERIFY(!error.isEmpty());
    }

    void queryNamesOnlyThePath()
    {
        // The variable's name and its steps travel as strings and numbers, so the query does not
        // evaluate the path as code. The range follows as first row, last row, first column, last
        // column: here rows 1 to 64 of columns 17 to 32.
        const auto path = VariablePath::parse(QStringLiteral("s(2).v"));
        QCOMPARE(variable_block::query(*path, {1, 64, 17, 32}),
                 QByteArray("(@__vantrel_variable__) ((@builtin) (\"who\"), \"s\", {\"()\", {2}, "
                            "\".\", \"v\"}, 1, 64, 17, 32)"));
    }

    // Every value as Octave's %.17g writes it comes back as that text, and its short form is
    // what Octave shows.
    void realValuesReadBack_data()
    {
        QTest::addColumn<QByteArray>("full");
        QTest::addColumn<QString>("shortText");
        QTest::newRow("NaN") << QByteArray("NaN") << "NaN";
        QTest::newRow("NA") << QByteArray("NA") << "NA";
        QTest::newRow("Inf") << QByteArray("Inf") << "Inf";
        QTest::newRow("-Inf") << QByteArray("-Inf") << "-Inf";
        // The full text keeps the sign, which a value written back would otherwise lose; the short
        // form drops it.
        QTest::newRow("minus zero") << QByteArray("-0") << "0";
        // The smallest positive double: a number this close to zero must not be taken for an
        // underflow and refused.
        QTest::newRow("a denormal") << QByteArray("4.9406564584124654e-324") << "4.9407e-324";
        QTest::newRow("a tenth") << QByteArray("0.10000000000000001") << "0.1";
        // Fractions are shortened to five significant digits, while a whole number such as
        // 123456789 keeps all of its digits.
        QTest::newRow("pi") << QByteArray("3.1415926535897931") << "3.1416";
        QTest::newRow("a whole number") << QByteArray("123456789") << "123456789";
        QTest::newRow("a large whole number") << QByteArray("1e+20") << "1e+20";
        QTest::newRow("a negative fraction") << QByteArray("-2.5") << "-2.5";
    }
    void realValuesReadBack()
    {
        QFETCH(QByteArray, full);
        QFETCH(QString, shortText);
        // The value stands in both cells of a 1x2 row and the second is checked, so the text after
        // a tab and before the line end must come out unchanged.
        const auto block = variable_block::parse(
            answer("real\tdouble\t1x2\t1\t2\t", "1\t1\t1\t2", full + "\t" + full + "\n"));
        QVERIFY(block);
        QCOMPARE(block->cells.size(), 2);
        QCOMPARE(block->cells[1].fullText, QString::fromLatin1(full));
        QCOMPARE(block->cells[1].shortText, shortText);
    }

    void otherKindsReadBack_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("full");
        QTest::addColumn<QStringList>("shortText");
        // A 64-bit integer comes as two unsigned 32-bit halves, low half first, since a double
        // could not carry it exactly. "0,2147483648" is 2147483648 * 2^32 = 2^63, which as an
        // int64 is the lowest value; two halves of 4294967295 are all ones, so -1.
        QTest::newRow("int64 limits")
            << answer("word64\tint64\t1x3\t1\t3\t", "1\t1\t1\t3",
                      "0,2147483648\t4294967295,2147483647\t4294967295,4294967295\n")
            << QStringList{"-9223372036854775808", "9223372036854775807", "-1"}
            << QStringList{"-9223372036854775808", "9223372036854775807", "-1"};
        // The same bits read without a sign: "1,2147483648" is 2^63 + 1, which would be negative
        // as an int64.
        QTest::newRow("uint64 above intmax('int64')")
            << answer("word64\tuint64\t1x2\t1\t2\t", "1\t1\t1\t2",
                      "4294967295,4294967295\t1,2147483648\n")
            << QStringList{"18446744073709551615", "9223372036854775809"}
            << QStringList{"18446744073709551615", "9223372036854775809"};
        // All real parts come first, then a line "imag", then the imaginary parts in the same
        // layout. The parts are joined with an explicit sign, also before NaN.
        QTest::newRow("complex, real and imaginary parts apart")
            << answer("real\tdouble\t1x3\t1\t3\tc", "1\t1\t1\t3",
                      "1.5\t0\t-0.10000000000000001\nimag\n2\t-1\tNaN\n")
            << QStringList{"1.5+2i", "0-1i", "-0.10000000000000001+NaNi"}
            << QStringList{"1.5+2i", "0-1i", "-0.1+NaNi"};
        // Characters come as their codes, so a tab or a line end in the data cannot be mistaken
        // for a separator. Code 9 has no visible form and is shown as \x09.
        QTest::newRow("char as codes")
            << answer("char\tchar\t1x3\t1\t3\t", "1\t1\t1\t3", "104\t9\t39\n")
            << QStringList{"104 'h'", "9 '\\x09'", "39 '''"} << QStringList{"h", "\\x09", "'"};
        QTest::newRow("logical and int8")
            << answer("integer\tlogical\t1x2\t1\t2\t", "1\t1\t1\t2", "1\t0\n")
            << QStringList{"1", "0"} << QStringList{"1", "0"};
        // Nine significant digits are enough to restore any single exactly.
        QTest::newRow("single") << answer("single\tsingle\t1x1\t1\t1\t", "1\t1\t1\t1",
                                          "0.100000001\n")
                                << QStringList{"0.100000001"} << QStringList{"0.1"};
        // Inside a cell's text a tab arrives as a backslash and a t; a real tab separates cells.
        // Only after the split is the first turned back into a tab.
        QTest::newRow("cell texts unescaped")
            << answer("text\tcell\t1x2\t1\t2\t", "1\t1\t1\t2", "'a\\tb'\t{1x3 cell}\n")
            << QStringList{"'a\tb'", "{1x3 cell}"} << QStringList{"'a\tb'", "{1x3 cell}"};
    }
    void otherKindsReadBack()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, full);
        QFETCH(QStringList, shortText);
        const auto block = variable_block::parse(text);
        QVERIFY(block);
        QStringList gotFull;
        QStringList gotShort;
        for (const VariableCell& c : block->cells) {
            gotFull << c.fullText;
            gotShort << c.shortText;
        }
        QCOMPARE(gotFull, full);
        QCOMPARE(gotShort, shortText);
    }

    void structsAndGone()
    {
        // A struct array is laid out with one row per element and one column per field, so a 1x2
        // struct with two fields counts as 2 by 2. The field names come on a line of their own
        // between the block line and the rows; at(2, 2) is the second element's v.
        const auto s = variable_block::parse(
            "vantrel-variable 1\ntext\tstruct\t1x2\t2\t2\t\nblock\t1\t2\t1\t2\nfields\tname\tv\n"
            "'x'\t1\n'y'\t[1x3 double]\nend vantrel-variable\n");
        QVERIFY(s);
        QCOMPARE(s->shape.fields, (QStringList{"name", "v"}));
        QCOMPARE(s->at(2, 2).fullText, QStringLiteral("[1x3 double]"));
        // This answer has neither block nor rows, yet it is a valid one: it must parse, so that a
        // caller can tell it from a broken answer.
        const auto gone =
            variable_block::parse("vantrel-variable 1\ngone\t\t\t0\t0\t\nend vantrel-variable\n");
        QVERIFY(gone);
        QVERIFY(gone->shape.isGone());
    }

    void brokenAnswersRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("nothing") << QByteArray();
        // The 21 characters cut off are exactly the closing line with its line end, so an answer
        // that stopped early is noticed although its rows are complete.
        QTest::newRow("no end")
            << answer("real\tdouble\t1x1\t1\t1\t", "1\t1\t1\t1", "1\n").chopped(21);
        QTest::newRow("a row short")
            << answer("real\tdouble\t2x2\t2\t2\t", "1\t2\t1\t2", "1\t2\n3\n");
        // All three announced rows are there, but the value has only two: the block is checked
        // against the shape and not just against the rows.
        QTest::newRow("a block outside the value")
            << answer("real\tdouble\t2x2\t2\t2\t", "1\t3\t1\t2", "1\t2\n3\t4\n5\t6\n");
        QTest::newRow("no number") << answer("integer\tint8\t1x1\t1\t1\t", "1\t1\t1\t1", "\n");
        QTest::newRow("complex without its imaginary parts")
            << answer("real\tdouble\t1x1\t1\t1\tc", "1\t1\t1\t1", "1\n");
        // 4294967296 is 2^32, one more than a 32-bit half can hold.
        QTest::newRow("a half of a word64 too big")
            << answer("word64\tint64\t1x1\t1\t1\t", "1\t1\t1\t1", "4294967296,0\n");
        QTest::newRow("an unknown kind")
            << answer("weird\tdouble\t1x1\t1\t1\t", "1\t1\t1\t1", "1\n");
    }
    void brokenAnswersRefused()
    {
        QFETCH(QByteArray, text);
        QString error;
        QVERIFY(!variable_block::parse(text, &error));
        QVERIFY(!error.isEmpty());
    }

    // Each row is written to cell (2,3), so that index ends the left side of every expected line,
    // after the path's own steps.
    void writeBackLines_data()
    {
        using Kind = VariableShape::Kind;
        QTest::addColumn<QString>("path");
        QTest::addColumn<VariableShape>("shape");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("line");
        const VariableShape real = shapeOf("double", Kind::Real);
        QTest::newRow("a full-precision double")
            << "A" << real << "0.10000000000000001" << QByteArray("A(2,3) = 0.10000000000000001;");
        QTest::newRow("NA") << "A" << real << " NA " << QByteArray("A(2,3) = NA;");
        QTest::newRow("-Inf") << "A" << real << "-Inf" << QByteArray("A(2,3) = -Inf;");
        QTest::newRow("complex") << "A" << real << "1.5-2e-3i" << QByteArray("A(2,3) = 1.5-2e-3i;");
        QTest::newRow("imaginary only") << "A" << real << "3j" << QByteArray("A(2,3) = 3j;");
        QTest::newRow("into a field's element")
            << "s(2).v" << real << "7" << QByteArray("s(2).v(2,3) = 7;");
        QTest::newRow("int8 in range")
            << "k" << shapeOf("int8", Kind::Integer) << "-128" << QByteArray("k(2,3) = -128;");
        // A double holds every whole number exactly only up to 2^53, so a value at the limit is
        // built from its two 32-bit halves, low half first, to arrive bit for bit.
        QTest::newRow("int64 limit exactly")
            << "k" << shapeOf("int64", Kind::Word64) << "-9223372036854775808"
            << QByteArray("k(2,3) = typecast (uint32 ([0 2147483648]), \"int64\");");
        QTest::newRow("uint64 top exactly")
            << "u" << shapeOf("uint64", Kind::Word64) << "18446744073709551615"
            << QByteArray("u(2,3) = typecast (uint32 ([4294967295 4294967295]), \"uint64\");");
        // A small value is exact as a plain number and needs no typecast.
        QTest::newRow("int64 small stays plain")
            << "k" << shapeOf("int64", Kind::Word64) << "-5" << QByteArray("k(2,3) = -5;");
        // Written as true and not as 1: assigning a double into a logical array would turn the
        // whole array into doubles.
        QTest::newRow("logical") << "L" << shapeOf("logical", Kind::Integer) << "1"
                                 << QByteArray("L(2,3) = true;");
        QTest::newRow("char") << "t" << shapeOf("char", Kind::Char) << "x"
                              << QByteArray("t(2,3) = 'x';");
        // A quote inside a single-quoted string is doubled, which makes four in a row.
        QTest::newRow("char quote")
            << "t" << shapeOf("char", Kind::Char) << "'" << QByteArray("t(2,3) = '''';");
    }
    void writeBackLines()
    {
        QFETCH(QString, path);
        QFETCH(VariableShape, shape);
        QFETCH(QString, typed);
        QFETCH(QByteArray, line);
        const auto got = variable_edit::assignment(*VariablePath::parse(path), shape, 2, 3, typed);
        QVERIFY(got);
        QCOMPARE(*got, line);
    }

    // The typed text ends up in a line that Octave runs, so it must be a literal that fits the
    // value's class; anything else gives an error text and no line.
    void writeBackRefused_data()
    {
        using Kind = VariableShape::Kind;
        QTest::addColumn<VariableShape>("shape");
        QTest::addColumn<QString>("typed");
        const VariableShape real = shapeOf("double", Kind::Real);
        QTest::newRow("an expression") << real << "sqrt(2)";
        QTest::newRow("code") << real << "1; system('ls')";
        QTest::newRow("a variable") << real << "x";
        // In Octave a lone i is a name that a variable can take over, whereas 3j is a number.
        QTest::newRow("a bare i") << real << "i";
        QTest::newRow("empty") << real << "";
        // Octave would not complain but saturate, storing 127 for 128, 0 for a uint8 of -1, and a
        // rounded value for 1.5 in an int32. Refusing keeps the cell from silently getting another
        // number than the one typed.
        QTest::newRow("int8 out of range") << shapeOf("int8", Kind::Integer) << "128";
        QTest::newRow("uint8 negative") << shapeOf("uint8", Kind::Integer) << "-1";
        QTest::newRow("int64 beyond") << shapeOf("int64", Kind::Word64) << "9223372036854775808";
        QTest::newRow("a fraction for int32") << shapeOf("int32", Kind::Integer) << "1.5";
        QTest::newRow("logical 2") << shapeOf("logical", Kind::Integer) << "2";
        QTest::newRow("two characters") << shapeOf("char", Kind::Char) << "ab";
        QTest::newRow("a cell") << shapeOf("cell", Kind::Text) << "1";
    }
    void writeBackRefused()
    {
        QFETCH(VariableShape, shape);
        QFETCH(QString, typed);
        QString error;
        QVERIFY(!variable_edit::assignment(*VariablePath::parse(QStringLiteral("A")), shape, 2, 3,
                                           typed, &error));
        QVERIFY(!error.isEmpty());
        // Outside the value nothing is written either.
        QVERIFY(!variable_edit::assignment(*VariablePath::parse(QStringLiteral("A")), shape, 4, 1,
                                           QStringLiteral("1")));
    }

    // The cache asks only for the grid's blocks a view lacks, as one rectangle, and keeps what
    // came.
    void cacheFetchesWhatIsMissing()
    {
        VariableCache cache;
        // An empty cache knows no shape yet, but must still name something to fetch, or the first
        // view would stay empty.
        QVERIFY(!cache.missing({1, 30, 1, 10}).isEmpty());
        VariableBlock first;
        first.shape = shapeOf("double", VariableShape::Kind::Real, 1000, 1000);
        // Exactly one block of the grid: 64 rows by 16 columns.
        first.range = {1, 64, 1, 16};
        // Cells are stored row by row, so cell (r,c) holds (r-1)*16 + (c-1); cell (2,3) is
        // therefore 16 + 2 = 18.
        for (int i = 0; i < 64 * 16; ++i)
            first.cells << VariableCell{QString::number(i), QString::number(i)};
        // The result tells whether the shape differs from the one held before, which is also so
        // for the first block; it does not tell whether blocks were dropped.
        QVERIFY(cache.store(first));
        QCOMPARE(cache.missing({1, 30, 1, 10}), BlockRange{});
        QCOMPARE(cache.cell(2, 3)->fullText, QStringLiteral("18"));
        QCOMPARE(cache.cell(65, 1), nullptr);
        // Across the grid's lines: the blocks below and to the right, not the one held.
        QCOMPARE(cache.missing({50, 70, 10, 20}), (BlockRange{1, 128, 1, 32}));
        // Blocks start at 961 = 15*64 + 1 and 993 = 62*16 + 1. They would end at row 1024 and
        // column 1008, so both ends are clipped to the value's 1000.
        QCOMPARE(cache.missing({990, 1000, 995, 1000}), (BlockRange{961, 1000, 993, 1000}));
        // cover gives all blocks a view touches, held or not. It equals the missing range above
        // because the three blocks lacking there already span the whole rectangle, the held one
        // included.
        QCOMPARE(cache.cover({50, 70, 10, 20}), (BlockRange{1, 128, 1, 32}));
        // The same shape keeps the blocks; a fresh answer or a new shape drops the others.
        VariableBlock next = first;
        next.range = {65, 128, 1, 16};
        QVERIFY(!cache.store(next));
        QVERIFY(cache.cell(2, 3) && cache.cell(70, 3));
        // Marked as fresh, the block replaces everything held, as older blocks may show outdated
        // values. The shape is unchanged, so the result is still false.
        QVERIFY(!cache.store(next, true));
        QVERIFY(!cache.cell(2, 3) && cache.cell(70, 3));
        // Brings the first block back, so that the change of shape below has something to drop.
        QVERIFY(!cache.store(first));
        next.shape.rows = 999;
        QVERIFY(cache.store(next));
        QVERIFY(!cache.cell(2, 3) && cache.cell(70, 3));
    }

    // openvar's name travels on the edit socket as a request of its own kind, between files.
    void openvarRequestsTravelApart()
    {
        const auto request = edit_forwarding::parseArguments(
            {"vantrel", "--edit-server", "srv", "--open-variable", "s(2).name"});
        QVERIFY(request);
        QCOMPARE(request->kind, edit_forwarding::Kind::OpenVariable);
        // The file member carries the variable's path for this kind, so kind must be looked at
        // before it is used.
        QCOMPARE(request->file, QStringLiteral("s(2).name"));
        QCOMPARE(request->server, QStringLiteral("srv"));
        const QByteArray bytes = edit_forwarding::encodeRequest(QStringLiteral("/a.m")) +
                                 edit_forwarding::encodeVariableRequest(QStringLiteral("c{3}")) +
                                 edit_forwarding::encodeRequest(QStringLiteral("/b.m"));
        // Split anywhere, the same three requests come.
        for (qsizetype split = 0; split <= bytes.size(); ++split) {
            edit_forwarding::RequestReader reader;
            QStringList got;
            edit_forwarding::Kind kind = edit_forwarding::Kind::Edit;
            // An incomplete request is no error: feed accepts it and take yields nothing until the
            // rest has come. Draining between the two feeds checks that the unfinished part is
            // kept.
            QVERIFY(reader.feed(bytes.first(split)));
            while (const auto r = reader.take(&kind))
                got << (kind == edit_forwarding::Kind::OpenVariable ? "var:" : "file:") + *r;
            QVERIFY(reader.feed(bytes.sliced(split)));
            while (const auto r = reader.take(&kind))
                got << (kind == edit_forwarding::Kind::OpenVariable ? "var:" : "file:") + *r;
            QCOMPARE(got, (QStringList{"file:/a.m", "var:c{3}", "file:/b.m"}));
        }
        // An unknown word at the start is refused by feed itself, unlike a request that is merely
        // unfinished.
        edit_forwarding::RequestReader bad;
        QVERIFY(!bad.feed("VARIABLES 3\nabc"));
    }

    // Numbers are copied in full and not in their short form, so a paste keeps their precision and
    // the sign of -0. Every row ends in a line end, the last one too.
    void copiedAsTabSeparated()
    {
        const auto block = variable_block::parse(answer("real\tdouble\t2x2\t2\t2\t", "1\t2\t1\t2",
                                                        "0.10000000000000001\tNA\n-0\t1e+300\n"));
        QVERIFY(block);
        QCOMPARE(variable_edit::tabSeparated(*block),
                 QStringLiteral("0.10000000000000001\tNA\n-0\t1e+300\n"));
        // Characters are the exception: their full text is "104 'h'", so the character alone is
        // copied.
        const auto text =
            variable_block::parse(answer("char\tchar\t1x2\t1\t2\t", "1\t1\t1\t2", "104\t105\n"));
        QCOMPARE(variable_edit::tabSeparated(*text), QStringLiteral("h\ti\n"));
    }
};

// The tests need only a QCoreApplication, so they run without a display.
QTEST_GUILESS_MAIN(TestVariables)
#include "tst_variables.moc"
