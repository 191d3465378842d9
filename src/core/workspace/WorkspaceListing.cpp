/*
 * Builds the hidden queries about the workspace and turns the listing that comes back into a
 * sorted list of variables. parse finds the frame, reads the names, sorts them, applies them to
 * the previous list when the answer holds only changes, and then fills in the detail records by
 * name. The order of compareNames carries all of this: the merge, the difference and the search
 * work only on lists sorted by it. Whatever does not fit the header's counts ends in nullopt with
 * a reason, never in a partial list.
 */
#include "workspace/WorkspaceListing.h"

#include <algorithm>

namespace {

constexpr QByteArrayView kHeader = "vantrel-workspace 2 ";
// Has no newline, unlike kEndLine, because it is compared with lines whose ending is already cut
// off.
constexpr QByteArrayView kEnd = "end vantrel-workspace";

bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

// Gives -1 for any other character, which unescape tests before it uses the digits.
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
        // Splits at the first four tabs only, and the end of the line closes the fifth field. A
        // line with three tabs gives four fields and is refused; further tabs stay in the value.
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
    // The marks are letters in any order; an empty field leaves them all false, and unknown
    // letters are ignored.
    out->complex = fields[3].contains('c');
    out->sparse = fields[3].contains('s');
    out->global = fields[3].contains('g');
    out->persistent = fields[3].contains('p');
    out->elided = fields[3].contains('e');
    // Escapes are undone on the bytes, before decoding: \xC3\xA9 is one character in UTF-8, and
    // its two bytes must be joined first.
    out->value = QString::fromUtf8(workspace_listing::unescape(fields[4]));
    out->detailed = true;
    return true;
}

bool isAscii(QByteArrayView text)
{
    // char may be signed, and then bytes from 0x80 up would be negative and pass the test without
    // the cast.
    return std::all_of(text.begin(), text.end(), [](char c) { return uchar(c) < 0x80; });
}

// Octave gives a huge workspace's names in its own order (bytes): the pane's order is the
// names without case, then exactly. Variable names are ASCII, where that is the bytes folded
// to lower case, which sorts a hundred thousand names several times quicker than QString's
// comparison without case.
void sortNames(QList<WorkspaceVariable>& vars, const QList<QByteArrayView>& raw)
{
    // On entry raw[i] must be the name of vars[i], as the quick way sorts indexes into both. raw
    // is not reordered, so the two no longer match afterwards.
    const auto byName = [](const WorkspaceVariable& a, const WorkspaceVariable& b) {
        return workspace_listing::compareNames(a.name, b.name) < 0;
    };
    if (std::is_sorted(vars.cbegin(), vars.cend(), byName))
        return;
    // Folding bytes covers ASCII letters only; one name beyond that sends the whole list to the
    // slower comparison, so that the order stays that of compareNames.
    if (!std::all_of(raw.cbegin(), raw.cend(), isAscii)) {
        std::sort(vars.begin(), vars.end(), byName);
        return;
    }
    struct Key {
        QByteArray folded;
        qsizetype index;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(raw.size()));
    for (qsizetype i = 0; i < raw.size(); ++i)
        keys.push_back({raw[i].toByteArray().toLower(), i});
    std::sort(keys.begin(), keys.end(), [&raw](const Key& a, const Key& b) {
        const int folded = a.folded.compare(b.folded);
        // Equal folded names fall back to the exact bytes, as in compareNames: A comes before a.
        return folded != 0 ? folded < 0 : raw[a.index] < raw[b.index];
    });
    QList<WorkspaceVariable> sorted;
    sorted.reserve(vars.size());
    // Each index occurs once, so every variable is moved out once, and vars is replaced right
    // after.
    for (const Key& key : keys)
        sorted.append(std::move(vars[key.index]));
    vars = std::move(sorted);
}

} // namespace

namespace workspace_listing {

// Negative numbers are sent as 0. With the default arguments the code is
// (@__vws__)((@who)(),0,40).
QByteArray query(int first, int count, bool whos)
{
    // Called through handles: a variable of the same name (a handle that a loaded file brought
    // along) is passed by, where a plain call would call it.
    return QByteArrayLiteral("(@__vws__)((@") + (whos ? "whos" : "who") + ")()," +
           QByteArray::number(std::max(0, first)) + ',' + QByteArray::number(std::max(0, count)) +
           ')';
}

QByteArray query(const QStringList& names, qlonglong serial)
{
    // For the names a and b and serial 7 this gives (@__vws__)((@who)(),7,'a','b').
    QByteArray code = QByteArrayLiteral("(@__vws__)((@who)(),") + QByteArray::number(serial);
    for (const QString& name : names) {
        // Other names are left out silently. Those that pass hold no quote and nothing beyond
        // ASCII, so they need no escaping and toLatin1 loses nothing.
        if (isVariableName(name))
            code += ",'" + name.toLatin1() + '\'';
    }
    return code + ')';
}

int compareNames(const QString& a, const QString& b)
{
    // The second comparison makes 0 mean the very same name, so a and A keep a fixed order and a
    // search can tell them apart.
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
        // A lone backslash at the end has nothing to escape and is kept.
        if (c != '\\' || i + 1 == field.size()) {
            out += c;
            continue;
        }
        // Stepping over the escaped character keeps the second backslash of a pair from starting
        // an escape: \\t gives a backslash and a t, not a tab.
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
            // Both digits must be there: \x41 gives 4 * 16 + 1 = 65, an A, while \x4g falls
            // through and stays as written.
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
    // The name stands in the code as it is, unquoted, which is why it must be one that
    // isVariableName accepts.
    return "(@disp) (" + name.toUtf8() + ')';
}

bool isVariableName(const QString& name)
{
    if (name.isEmpty() || name.size() > 63 || name[0].isDigit())
        return false;
    // isLetterOrNumber takes letters of any script, so the bound of 128 is what keeps names to
    // ASCII.
    for (const QChar c : name)
        if (!(c == u'_' || (c.unicode() < 128 && c.isLetterOrNumber())))
            return false;
    return true;
}

std::optional<QList<WorkspaceVariable>> parse(QByteArrayView text, QString* error, qlonglong* total,
                                              const QList<WorkspaceVariable>* previous,
                                              qlonglong* serial)
{
    // Anything Octave printed before the listing (a warning of the user's own code, say) is not
    // part of it; the listing is the last header to the end line.
    const qsizetype at = QByteArrayView(text).lastIndexOf(kHeader);
    // The header must also begin a line; the same words in the middle of other output are not
    // taken for a listing.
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
    // "COUNT DETAILS SERIAL", and "ADDED REMOVED" when it gives the changes only.
    const QList<QByteArray> fields =
        chompLine(rest.first(eol)).sliced(kHeader.size()).toByteArray().split(' ');
    // ok also stops the loop at the first field that is no number, and the check below then
    // refuses the header.
    bool ok = fields.size() == 3 || fields.size() == 5;
    qlonglong numbers[5] = {0, 0, -1, -1, -1};
    for (qsizetype i = 0; ok && i < fields.size(); ++i)
        numbers[i] = fields[i].toLongLong(&ok);
    const qlonglong count = numbers[0];
    const qlonglong details = numbers[1];
    const bool changesOnly = fields.size() == 5;
    // A whole listing is treated as count names added and none removed, so both kinds share the
    // reading below. The header numbers 6 2 9 2 1 mean six variables, two detail records, serial
    // 9, two names added and one removed.
    const qlonglong added = changesOnly ? numbers[3] : count;
    const qlonglong removed = changesOnly ? numbers[4] : 0;
    if (!ok || count < 0 || details < 0 || details > count || added < 0 || removed < 0 ||
        added > count) {
        fail(error, QStringLiteral("the listing's header has no count"));
        return std::nullopt;
    }
    if (changesOnly && !previous) {
        fail(error, QStringLiteral("the listing gives only changes to one not held"));
        return std::nullopt;
    }
    rest = rest.sliced(eol + 1);
    // nullopt means the text is used up; an empty line is still a line. A last line without a
    // newline is accepted.
    const auto nextLine = [&rest]() -> std::optional<QByteArrayView> {
        if (rest.isEmpty())
            return std::nullopt;
        const qsizetype end = rest.indexOf('\n');
        const QByteArrayView line = chompLine(end < 0 ? rest : rest.first(end));
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        return line;
    };
    const auto damaged = [error](QByteArrayView line) {
        fail(error, QStringLiteral("a line of the listing is damaged: ") +
                        QString::fromUtf8(line.first(std::min<qsizetype>(line.size(), 80))));
        return std::nullopt;
    };
    const auto cutShort = [error] {
        fail(error, QStringLiteral("the listing was cut short"));
        return std::nullopt;
    };

    // One name a line, padded with blanks to the longest.
    const auto readNames = [&](qlonglong n, QList<WorkspaceVariable>* vars,
                               QList<QByteArrayView>* raw) -> std::optional<QByteArrayView> {
        // The cap limits what a wrong count can reserve up front; a longer listing still grows as
        // it is read.
        vars->reserve(qsizetype(std::min<qlonglong>(n, 10000000)));
        raw->reserve(vars->capacity());
        // Here nullopt is success. Otherwise the line at fault comes back, with kEnd standing for
        // names that ran out, be it at the end line or at the end of the text.
        for (qlonglong i = 0; i < n; ++i) {
            const auto line = nextLine();
            if (!line || *line == kEnd)
                return QByteArrayView(kEnd);
            qsizetype length = line->size();
            while (length > 0 && line->at(length - 1) == ' ')
                --length;
            const QByteArrayView name = line->first(length);
            // A tab means a detail record stands where a name is due, so the count of names was
            // wrong.
            if (name.isEmpty() || name.contains('\t') || name.contains(' '))
                return *line;
            WorkspaceVariable v;
            v.name = QString::fromUtf8(name);
            v.detailed = false;
            vars->append(std::move(v));
            // These views point into text, which outlives them, so no name is copied for the sort.
            raw->append(name);
        }
        return std::nullopt;
    };

    QList<WorkspaceVariable> vars;
    QList<QByteArrayView> raw;
    if (const auto bad = readNames(added, &vars, &raw))
        return *bad == kEnd ? cutShort() : damaged(*bad);
    sortNames(vars, raw);
    if (changesOnly) {
        QList<WorkspaceVariable> gone;
        QList<QByteArrayView> goneRaw;
        if (const auto bad = readNames(removed, &gone, &goneRaw))
            return *bad == kEnd ? cutShort() : damaged(*bad);
        // set_difference needs both lists in the same order, and previous already has it.
        sortNames(gone, goneRaw);
        const auto byName = [](const WorkspaceVariable& a, const WorkspaceVariable& b) {
            return compareNames(a.name, b.name) < 0;
        };
        // What was held, without the names gone, its details now from an earlier moment; then
        // the new names merged in.
        QList<WorkspaceVariable> kept;
        kept.reserve(previous->size() + vars.size());
        std::set_difference(previous->cbegin(), previous->cend(), gone.cbegin(), gone.cend(),
                            std::back_inserter(kept), byName);
        for (WorkspaceVariable& v : kept)
            v.detailed = false;
        QList<WorkspaceVariable> all;
        all.reserve(kept.size() + vars.size());
        std::merge(kept.cbegin(), kept.cend(), vars.cbegin(), vars.cend(), std::back_inserter(all),
                   byName);
        // Catches changes meant for another listing: a removed name that was not held takes
        // nothing away, and an added one already held appears twice. Five held, one removed and
        // two added must make six.
        if (all.size() != count) {
            fail(error, QStringLiteral("the listing's changes do not fit the one held"));
            return std::nullopt;
        }
        vars = std::move(all);
    }
    for (qlonglong i = 0; i < details; ++i) {
        const auto line = nextLine();
        if (!line || *line == kEnd)
            return cutShort();
        WorkspaceVariable v;
        if (!parseRecord(*line, &v))
            return damaged(*line);
        // The search finds where the name would stand, so the name itself is compared next. The
        // record then replaces the entry whole, which keeps the order because the names are equal.
        const auto it = std::lower_bound(vars.begin(), vars.end(), v.name,
                                         [](const WorkspaceVariable& a, const QString& name) {
                                             return compareNames(a.name, name) < 0;
                                         });
        if (it == vars.end() || it->name != v.name)
            return damaged(*line);
        *it = std::move(v);
    }
    // The end line must come right after the last record; another line here means the counts were
    // wrong.
    const auto last = nextLine();
    if (!last || *last != kEnd) {
        if (last)
            return damaged(*last);
        fail(error, QStringLiteral("the listing was cut short"));
        return std::nullopt;
    }
    // The outputs are written on success alone, so after a refusal the caller's serial still
    // belongs to the list it holds.
    if (total)
        *total = count;
    if (serial)
        *serial = numbers[2];
    return vars;
}

} // namespace workspace_listing
