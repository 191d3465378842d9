#include "editor/ErrorLocation.h"

#include <QRegularExpression>

namespace {

// "    NAME at line N column M": four spaces, as Octave indents the frames of a traceback.
const QRegularExpression& frameForm()
{
    static const QRegularExpression re(
        QStringLiteral(R"(^    (\S(?:.*\S)?) at line (\d+) column (\d+)\s*$)"));
    return re;
}

const QRegularExpression& parseErrorForm()
{
    static const QRegularExpression re(
        QStringLiteral(R"(^(?:error: )?parse error near line (\d+) of file (.+?)\s*$)"));
    return re;
}

const QRegularExpression& nearForm()
{
    static const QRegularExpression re(
        QStringLiteral(R"(^error: .*\b(near line (\d+), column (\d+))\s*$)"));
    return re;
}

// The debugger's stop (also dbwhere's answer): "stopped in f1>g1 at line 9 [/dir/f1.m]".
const QRegularExpression& stopForm()
{
    static const QRegularExpression re(
        QStringLiteral(R"(^(stopped in \S+ at line (\d+) \[(.+)\])\s*$)"));
    return re;
}

// The stopped line's code, which Octave prints after the stop: "9:   w = v - 3;".
const QRegularExpression& codeForm()
{
    static const QRegularExpression re(QStringLiteral(R"(^(\d+):(?:\s.*)?$)"));
    return re;
}

bool isAbsolute(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) ||
           (path.size() > 2 && path[0].isLetter() && path[1] == QLatin1Char(':') &&
            (path[2] == QLatin1Char('\\') || path[2] == QLatin1Char('/')));
}

int toInt(const QString& digits)
{
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok ? value : 0;
}

// A place in a file Octave named by its full path; nothing for a relative path or no line.
std::optional<ErrorLocation> inFile(const QString& path, int line, int from, int to)
{
    if (line <= 0 || !isAbsolute(path))
        return std::nullopt;
    return ErrorLocation{
        .kind = ErrorLocation::Kind::File, .target = path, .line = line, .from = from, .to = to};
}

} // namespace

std::optional<ErrorLocation> ErrorLocation::parse(const QString& line)
{
    if (const auto m = stopForm().match(line); m.hasMatch())
        return inFile(m.captured(3), toInt(m.captured(2)), int(m.capturedStart(1)),
                      int(m.capturedEnd(1)));
    if (const auto m = parseErrorForm().match(line); m.hasMatch())
        return inFile(m.captured(2), toInt(m.captured(1)),
                      int(line.indexOf(QLatin1String("parse error"))), int(m.capturedEnd(2)));
    if (const auto m = frameForm().match(line); m.hasMatch()) {
        const QString name = lookupName(m.captured(1));
        const int number = toInt(m.captured(2));
        if (name.isEmpty() || number <= 0)
            return std::nullopt;
        ErrorLocation loc;
        loc.kind = isAbsolute(name) ? Kind::File : Kind::Function;
        loc.target = name;
        loc.line = number;
        loc.column = toInt(m.captured(3));
        loc.from = int(m.capturedStart(1));
        loc.to = int(m.capturedEnd(3));
        return loc;
    }
    return std::nullopt;
}

std::optional<ErrorLocation> ErrorLocation::parseAt(const QStringList& lines, int index)
{
    if (index < 0 || index >= lines.size())
        return std::nullopt;
    const QString& line = lines[index];
    if (auto direct = parse(line))
        return direct;
    if (const auto code = codeForm().match(line); code.hasMatch() && index > 0) {
        auto stop =
            stopForm().match(lines[index - 1]).hasMatch() ? parse(lines[index - 1]) : std::nullopt;
        if (!stop || stop->line != toInt(code.captured(1)))
            return std::nullopt;
        stop->from = 0;
        stop->to = int(line.size());
        while (stop->to > 0 && line[stop->to - 1].isSpace())
            --stop->to;
        return stop;
    }
    const auto m = nearForm().match(line);
    if (!m.hasMatch())
        return std::nullopt;
    // The message belongs to the innermost frame of the traceback that follows it; with no
    // traceback the error came from the command line, which no file holds.
    int next = index + 1;
    if (next >= lines.size() || lines[next] != QLatin1String("error: called from"))
        return std::nullopt;
    ++next;
    if (next >= lines.size())
        return std::nullopt;
    auto frame = parse(lines[next]);
    if (!frame)
        return std::nullopt;
    frame->line = toInt(m.captured(2));
    frame->column = toInt(m.captured(3));
    frame->from = int(m.capturedStart(1));
    frame->to = int(m.capturedEnd(1));
    if (frame->line <= 0)
        return std::nullopt;
    return frame;
}

QString ErrorLocation::lookupName(const QString& frameName)
{
    QString name = frameName;
    if (name.startsWith(QLatin1Char('@')) && name.startsWith(QLatin1String("@<")))
        return {}; // @<anonymous>
    // Subfunctions and nested functions live in the file of the first name.
    if (const qsizetype gt = name.indexOf(QLatin1Char('>')); gt > 0)
        name.truncate(gt);
    if (name.isEmpty() || name.contains(QLatin1Char('<')))
        return {};
    return name;
}

QByteArray ErrorLocation::whichQuery(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    // Octave's which.m calls a dozen more functions, any of which a file in the current
    // directory could stand in for: its built-in core alone, through handles, which pass by
    // variables of the same names.
    return QStringLiteral("(@printf) (\"%s\\n\", (@__which__) ('%1').file)").arg(quoted).toUtf8();
}

QString ErrorLocation::parseWhichReply(const QByteArray& text)
{
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = it->trimmed();
        if (line.isEmpty())
            continue;
        // Built-in functions answer with their C++ source ("libinterp/corefcn/mappers.cc").
        if (!isAbsolute(line))
            return {};
        return line;
    }
    return {};
}
