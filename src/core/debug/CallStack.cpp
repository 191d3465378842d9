#include "debug/CallStack.h"

#include "workspace/WorkspaceListing.h"

#include <QFileInfo>

namespace {

constexpr QByteArrayView kHeader = "vantrel-stack 1 ";
constexpr QByteArrayView kEnd = "end vantrel-stack";

bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

bool toCount(QByteArrayView text, int* out)
{
    bool ok = false;
    *out = text.toByteArray().toInt(&ok);
    return ok && *out >= 0 && !text.isEmpty() && text[0] != '+';
}

} // namespace

namespace call_stack {

QByteArray query()
{
    // Through handles, as the listing is called: a variable named like either is passed by.
    return QByteArrayLiteral("(@__vantrel_callstack__) ((@builtin) (\"exist\", \"ans\", \"var\"))");
}

std::optional<CallStack> parse(QByteArrayView text, QString* error)
{
    // Anything before the header (a warning Octave printed on its way) is not ours.
    const qsizetype start = text.indexOf(kHeader);
    if (start < 0 || (start > 0 && text[start - 1] != '\n')) {
        fail(error, QStringLiteral("no call stack in the answer"));
        return std::nullopt;
    }
    const QList<QByteArray> lines = text.sliced(start).toByteArray().split('\n');
    const QList<QByteArray> counts = lines[0].sliced(kHeader.size()).split(' ');
    int count = 0;
    int current = 0;
    if (counts.size() != 2 || !toCount(counts[0], &count) || !toCount(counts[1], &current) ||
        current > count) {
        fail(error, QStringLiteral("a call stack's header is damaged"));
        return std::nullopt;
    }
    if (lines.size() < count + 2 || lines[count + 1] != kEnd) {
        fail(error, QStringLiteral("a call stack is cut short"));
        return std::nullopt;
    }
    CallStack stack;
    for (int i = 1; i <= count; ++i) {
        const QList<QByteArray> fields = lines[i].split('\t');
        int line = 0;
        if (fields.size() != 3 || fields[0].isEmpty() || !toCount(fields[2], &line)) {
            fail(error, QStringLiteral("a frame of the call stack is damaged"));
            return std::nullopt;
        }
        stack.frames << CallFrame{QString::fromUtf8(workspace_listing::unescape(fields[0])),
                                  QString::fromUtf8(workspace_listing::unescape(fields[1])), line};
    }
    // Octave counts the innermost frame as 1 and the top level as 0.
    stack.current = current == 0 ? count : current - 1;
    return stack;
}

QString title(const CallFrame& frame)
{
    if (frame.file.isEmpty() || frame.function.contains(u'>'))
        return frame.function;
    const QString base = QFileInfo(frame.file).completeBaseName();
    // A class's method or a private function is named as its file is.
    if (base == frame.function || !frame.file.endsWith(QLatin1String(".m")))
        return frame.function;
    return base + u'>' + frame.function;
}

QByteArray moveCommand(int from, int to)
{
    if (from == to)
        return {};
    return (to > from ? "dbup " : "dbdown ") + QByteArray::number(std::abs(to - from));
}

} // namespace call_stack
