#include "workspace/WorkspaceListing.h"

#include <algorithm>

namespace {

constexpr QByteArrayView kHeader = "vantrel-workspace 1 ";
constexpr QByteArrayView kEnd = "end vantrel-workspace";

bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Octave writes LF; a CR before it would only come from a platform's text mode.
QByteArrayView chompLine(QByteArrayView line)
{
    return line.endsWith('\r') ? line.chopped(1) : line;
}

bool parseRecord(QByteArrayView line, WorkspaceVariable* out)
{
    QByteArrayView fields[5];
    int count = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= line.size() && count < 5; ++i) {
        if (i == line.size() || (line[i] == '\t' && count < 4)) {
            fields[count++] = line.sliced(start, i - start);
            start = i + 1;
        }
    }
    if (count != 5 || fields[0].isEmpty() || fields[1].isEmpty())
        return false;
    out->name = QString::fromUtf8(fields[0]);
    out->className = QString::fromUtf8(fields[1]);
    out->size = QString::fromLatin1(fields[2]);
    out->complex = fields[3].contains('c');
    out->sparse = fields[3].contains('s');
    out->global = fields[3].contains('g');
    out->persistent = fields[3].contains('p');
    out->elided = fields[3].contains('e');
    out->value = QString::fromUtf8(workspace_listing::unescape(fields[4]));
    return true;
}

} // namespace

namespace workspace_listing {

QByteArray query()
{
    // Called through handles: a variable of the same name (a handle that a loaded file brought
    // along) is passed by, where a plain call would call it.
    return QByteArrayLiteral("(@__vantrel_workspace__) ((@builtin) (\"who\"))");
}

int compareNames(const QString& a, const QString& b)
{
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded : a.compare(b);
}

QByteArray unescape(QByteArrayView field)
{
    if (!field.contains('\\'))
        return field.toByteArray();
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '\\' || i + 1 == field.size()) {
            out += c;
            continue;
        }
        const char e = field[++i];
        switch (e) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 'x':
            if (i + 2 < field.size() && hexDigit(field[i + 1]) >= 0 &&
                hexDigit(field[i + 2]) >= 0) {
                out += char(hexDigit(field[i + 1]) * 16 + hexDigit(field[i + 2]));
                i += 2;
                break;
            }
            [[fallthrough]];
        default:
            // Not one of ours: keep it as it came.
            out += '\\';
            out += e;
        }
    }
    return out;
}

QString displayValue(const WorkspaceVariable& v)
{
    if (!v.value.isEmpty())
        return v.elided ? v.value + QStringLiteral("\u2026") : v.value;
    if (v.className == QLatin1String("cell"))
        return u'{' + v.size + QStringLiteral(" cell}");
    if (v.className == QLatin1String("struct"))
        return v.size + QStringLiteral(" struct");
    return v.size + u' ' + v.className;
}

QByteArray valueQuery(const QString& name)
{
    return "(@disp) (" + name.toUtf8() + ')';
}

bool isVariableName(const QString& name)
{
    if (name.isEmpty() || name.size() > 63 || name[0].isDigit())
        return false;
    for (const QChar c : name)
        if (!(c == u'_' || (c.unicode() < 128 && c.isLetterOrNumber())))
            return false;
    return true;
}

std::optional<QList<WorkspaceVariable>> parse(QByteArrayView text, QString* error, qlonglong* total)
{
    // Anything Octave printed before the listing (a warning of the user's own code, say) is not
    // part of it; the listing is the last header to the end line.
    const qsizetype at = QByteArrayView(text).lastIndexOf(kHeader);
    if (at < 0 || (at > 0 && text[at - 1] != '\n')) {
        fail(error, QStringLiteral("no workspace listing in the answer"));
        return std::nullopt;
    }
    QByteArrayView rest = text.sliced(at);
    qsizetype eol = rest.indexOf('\n');
    if (eol < 0) {
        fail(error, QStringLiteral("the listing ends after its header"));
        return std::nullopt;
    }
    // "COUNT" or "COUNT TOTAL".
    const QList<QByteArray> counts =
        chompLine(rest.first(eol)).sliced(kHeader.size()).toByteArray().split(' ');
    bool ok = counts.size() <= 2;
    const qlonglong expected = ok ? counts[0].toLongLong(&ok) : -1;
    qlonglong all = expected;
    if (ok && counts.size() == 2)
        all = counts[1].toLongLong(&ok);
    if (!ok || expected < 0 || all < expected) {
        fail(error, QStringLiteral("the listing's header has no count"));
        return std::nullopt;
    }
    rest = rest.sliced(eol + 1);

    QList<WorkspaceVariable> vars;
    vars.reserve(qsizetype(std::min<qlonglong>(expected, 1000000)));
    bool ended = false;
    while (!rest.isEmpty()) {
        eol = rest.indexOf('\n');
        const QByteArrayView line = chompLine(eol < 0 ? rest : rest.first(eol));
        rest = eol < 0 ? QByteArrayView() : rest.sliced(eol + 1);
        if (line == kEnd) {
            ended = true;
            break;
        }
        WorkspaceVariable v;
        if (!parseRecord(line, &v)) {
            fail(error, QStringLiteral("a line of the listing is damaged: ") +
                            QString::fromUtf8(line.first(std::min<qsizetype>(line.size(), 80))));
            return std::nullopt;
        }
        vars.append(std::move(v));
    }
    if (!ended) {
        fail(error, QStringLiteral("the listing was cut short"));
        return std::nullopt;
    }
    if (vars.size() != expected) {
        fail(error, QStringLiteral("the listing has %1 variables, its header says %2")
                        .arg(vars.size())
                        .arg(expected));
        return std::nullopt;
    }
    if (total)
        *total = all;
    // Octave's whos sorts too, but by its own rule; ours must not depend on the version.
    std::sort(vars.begin(), vars.end(), [](const WorkspaceVariable& a, const WorkspaceVariable& b) {
        return compareNames(a.name, b.name) < 0;
    });
    return vars;
}

} // namespace workspace_listing
