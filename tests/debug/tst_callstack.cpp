// The reader of the call stack helper's answer and the lines that move between frames.
#include "debug/CallStack.h"

#include <QTest>

// Checks three call_stack functions on literal data, so no Octave process runs. parse turns the
// helper's text into frames and a current position, title names a frame, and moveCommand writes
// the line that goes from one position to another. Each slot ending in _data fills a table, and Qt
// Test runs the slot of the same name without that ending once per row. Positions count from 0 at
// the innermost frame, and the position just after the last frame stands for the top level.
class TestCallStack : public QObject {
    Q_OBJECT

private slots:
    void answersAreReadWholeOrNotAtAll_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("frames"); // title:line
        QTest::addColumn<int>("current");

        // What Octave 7.3.0 printed for __vantrel_callstack__ stopped in f1.m's subfunction g1.
        const QByteArray two = "g1\t/tmp/dbgcap/f1.m\t9\nf1\t/tmp/dbgcap/f1.m\t3\n";
        const QStringList titles{"f1>g1:9", "f1:3"};
        QTest::newRow("stopped in the innermost frame")
            << "vantrel-stack 1 2 1\n" + two + "end vantrel-stack\n"
            << true << titles << 0;
        QTest::newRow("after dbup the caller is current")
            << "vantrel-stack 1 2 2\n" + two + "end vantrel-stack\n"
            << true << titles << 1;
        // The header's last number counts frames from 1, while current counts from 0: 1 gives 0
        // and 2 gives 1. A 0 gives the frame count, here 2.
        QTest::newRow("at the top level (0) the row after the frames is current")
            << "vantrel-stack 1 2 0\n" + two + "end vantrel-stack\n"
            << true << titles << 2;
        // Equal frames must not be merged: the header counts 4, and both pairs stay in order.
        QTest::newRow("a stop inside a stop lists both programs' frames")
            << "vantrel-stack 1 4 1\n" + two + two + "end vantrel-stack\n"
            << true << titles + titles << 0;
        QTest::newRow("a warning printed before the answer is passed by")
            << "warning: something\nvantrel-stack 1 2 1\n" + two + "end vantrel-stack\n"
            << true << titles << 0;
        // The C++ literal holds a backslash and a t, not a real tab, so the folder name does not
        // split the tab-separated row.
        QTest::newRow("escaped names and files come back as they are")
            << QByteArray("vantrel-stack 1 1 1\nh\t/tmp/a\\tb\\\\c/h.m\t4\nend vantrel-stack\n")
            << true << QStringList{"h:4"} << 0;
        // An empty stack is a valid answer, and current 0 then equals the frame count, as at the
        // top level.
        QTest::newRow("stopped at a keyboard in no function: the top level only")
            << QByteArray("vantrel-stack 1 0 0\nend vantrel-stack\n") << true << QStringList{} << 0;
        // Both counted frames are present, but without the closing line the answer is still
        // refused.
        QTest::newRow("cut short") << "vantrel-stack 1 2 1\n" + two << false << QStringList{} << 0;
        QTest::newRow("fewer frames than counted")
            << QByteArray("vantrel-stack 1 2 1\ng1\t/f1.m\t9\nend vantrel-stack\n") << false
            << QStringList{} << 0;
        QTest::newRow("a current frame beyond the frames")
            << "vantrel-stack 1 2 3\n" + two + "end vantrel-stack\n"
            << false << QStringList{} << 0;
        QTest::newRow("a damaged line number")
            << QByteArray("vantrel-stack 1 1 1\ng1\t/f1.m\tx9\nend vantrel-stack\n") << false
            << QStringList{} << 0;
        // Unlike the warning row above, the header here does not begin its line, so it does not
        // count.
        QTest::newRow("the header inside another line")
            << "say vantrel-stack 1 2 1\n" + two + "end vantrel-stack\n"
            << false << QStringList{} << 0;
        QTest::newRow("no answer at all") << QByteArray() << false << QStringList{} << 0;
    }
    void answersAreReadWholeOrNotAtAll()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(QStringList, frames);
        QFETCH(int, current);
        QString error;
        const std::optional<CallStack> stack = call_stack::parse(text, &error);
        QCOMPARE(stack.has_value(), ok);
        // The error text must be set exactly when parsing fails.
        QCOMPARE(error.isEmpty(), ok);
        if (!stack)
            return;
        QStringList titles;
        for (const CallFrame& frame : stack->frames)
            titles << call_stack::title(frame) + u':' + QString::number(frame.line);
        QCOMPARE(titles, frames);
        QCOMPARE(stack->current, current);
        // Tied to the row's name: if the row is renamed without this string, the file check is
        // silently skipped.
        if (QTest::currentDataTag() ==
            QByteArrayView("escaped names and files come back as they are"))
            QCOMPARE(stack->frames[0].file, QStringLiteral("/tmp/a\tb\\c/h.m"));
    }

    void framesAreNamedAsOctaveNamesThem_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::newRow("a function file") << "f1"
                                         << "/d/f1.m"
                                         << "f1";
        QTest::newRow("a subfunction") << "g1"
                                       << "/d/f1.m"
                                       << "f1>g1";
        QTest::newRow("a command-line function") << "cl"
                                                 << ""
                                                 << "cl";
        QTest::newRow("a method of a class folder") << "norm2"
                                                    << "/d/@pt/norm2.m"
                                                    << "norm2";
        // The names differ here as for g1 in f1.m, yet a .mex file adds no prefix.
        QTest::newRow("a compiled function") << "mexf"
                                             << "/d/other.mex"
                                             << "mexf";
    }
    void framesAreNamedAsOctaveNamesThem()
    {
        QFETCH(QString, function);
        QFETCH(QString, file);
        QFETCH(QString, title);
        QCOMPARE(call_stack::title(CallFrame{function, file, 1}), title);
    }

    void movesGoUpToCallersAndDownToCallees_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("to the caller") << 0 << 1 << QByteArray("dbup 1");
        // moveCommand is given no frame count; only the distance matters, 2 - 0 = 2.
        QTest::newRow("two frames up to the top level") << 0 << 2 << QByteArray("dbup 2");
        QTest::newRow("back down") << 2 << 0 << QByteArray("dbdown 2");
        QTest::newRow("the current frame: nothing") << 1 << 1 << QByteArray();
    }
    void movesGoUpToCallersAndDownToCallees()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QByteArray, line);
        QCOMPARE(call_stack::moveCommand(from, to), line);
    }
};

QTEST_GUILESS_MAIN(TestCallStack)
#include "tst_callstack.moc"
