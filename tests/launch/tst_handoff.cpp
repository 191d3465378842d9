// What the program's first stage tells the window's program across its exec.
#include "launch/LaunchHandoff.h"

#include <QTest>

namespace {

// The values are picked to catch mix-ups: the descriptors all differ, so two swapped ones show up,
// and both lists hold two elements, so a separator lost between them does too. "EMPTY=" checks
// that an entry with nothing after the sign survives.
LaunchHandoff sample()
{
    LaunchHandoff h;
    // Everything a path or an environment entry may hold: spaces, line ends, '%', UTF-8.
    h.settings.program = QStringLiteral("/opt/my octave/bin/octave-cli");
    h.settings.workDir = QStringLiteral("/home/ünï/100% done\nnext line");
    h.settings.extraEnvironment = {QStringLiteral("EDITOR='/x y/vantrel' --edit-server 'n' --edit"),
                                   QStringLiteral("EMPTY=")};
    h.settings.pathFolders = {QStringLiteral("/a b/octave"), QStringLiteral("/c")};
    h.settings.lineEditing = true;
    h.token = "0123456789abcdef";
    h.inputrc = QStringLiteral("/run/user/1000/vantrel-42.inputrc");
    h.child = {4242, 3, 4, 5, 6};
    return h;
}

} // namespace

class TestHandoff : public QObject {
    Q_OBJECT

private slots:
    void readsBackWhatWasWritten()
    {
        const LaunchHandoff h = sample();
        const QByteArray text = h.encode();
        // One environment variable: no byte that would end or cut it.
        QVERIFY(!text.contains('\0'));
        // decode gives an optional, so the result is tested before any field of it is read.
        const std::optional<LaunchHandoff> back = LaunchHandoff::decode(text);
        QVERIFY(back);
        QCOMPARE(back->settings, h.settings);
        QCOMPARE(back->token, h.token);
        QCOMPARE(back->inputrc, h.inputrc);
        QCOMPARE(back->child.pid, h.child.pid);
        QCOMPARE(
            (QList<int>{back->child.master, back->child.slave, back->child.out, back->child.err}),
            (QList<int>{3, 4, 5, 6}));
    }

    // Each row spoils one thing in a text that decode otherwise accepts, so a refusal can be put
    // down to that one change.
    void refusesAnythingElse_data()
    {
        QTest::addColumn<QByteArray>("text");
        const QByteArray good = sample().encode();
        // Relies on encode writing one field per line as key, blank, value. The blank belongs to
        // the comparison so that a key does not also hit a longer one beginning with the same
        // letters. A key that matches no line would leave the good text, and the row would fail.
        auto without = [&](const QByteArray& key) {
            QList<QByteArray> lines = good.split('\n');
            lines.removeIf([&](const QByteArray& l) { return l.startsWith(key + ' '); });
            return lines.join('\n');
        };
        auto replaced = [&](const QByteArray& key, const QByteArray& value) {
            QList<QByteArray> lines = good.split('\n');
            for (QByteArray& l : lines) {
                if (l.startsWith(key + ' '))
                    l = key + ' ' + value;
            }
            return lines.join('\n');
        };
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a handoff") << QByteArray("hello");
        QTest::newRow("no pid") << without("pid");
        QTest::newRow("no descriptors") << without("fds");
        QTest::newRow("no token") << without("token");
        QTest::newRow("pid zero") << replaced("pid", "0");
        QTest::newRow("pid not a number") << replaced("pid", "12x");
        QTest::newRow("three descriptors") << replaced("fds", "3,4,5");
        QTest::newRow("negative descriptor") << replaced("fds", "3,-1,5,6");
        QTest::newRow("line editing neither on nor off") << replaced("line-editing", "yes");
        // Appended as a line of its own, which needs the encoded text to end with a line end. The
        // second pid is a valid number, so only the repetition can be the reason to refuse it.
        QTest::newRow("a field twice") << good + "pid 7\n";
        QTest::newRow("an unknown field") << good + "colour blue\n";
    }

    void refusesAnythingElse()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!LaunchHandoff::decode(text));
    }
};

QTEST_GUILESS_MAIN(TestHandoff)
#include "tst_handoff.moc"
