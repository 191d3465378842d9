/*
 * Splits a script into cells and gives its lines their fold depth. Cell headers are recognised
 * here; every other line goes through octave_indent::shape, which tells how it opens or closes
 * blocks. LevelWalker keeps the running depth between calls, so it must be given the lines in
 * order.
 */
#include "editor/OctaveFold.h"

#include "editor/OctaveIndent.h"

bool octave_fold::isCellHeader(const QString& line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1String("%%")) && !t.startsWith(QLatin1String("##")))
        return false;
    // %%{ opens a block comment in some hands; %%% and ### are rulers, not cells.
    return t.size() == 2 || t[2] == QLatin1Char(' ') || t[2] == QLatin1Char('\t');
}

octave_fold::Cell octave_fold::cellAt(const QStringList& lines, int line)
{
    if (lines.isEmpty())
        return {};
    const int at = std::clamp(line, 0, int(lines.size()) - 1);
    Cell cell{0, int(lines.size()) - 1};
    for (int i = at; i >= 0; --i) {
        if (isCellHeader(lines[i])) {
            cell.first = i;
            break;
        }
    }
    // Begins one line further on, so that a header at the asked line does not end its own cell.
    for (int i = at + 1; i < lines.size(); ++i) {
        if (isCellHeader(lines[i])) {
            cell.last = i - 1;
            break;
        }
    }
    return cell;
}

octave_fold::Level octave_fold::LevelWalker::next(const QString& line)
{
    if (isCellHeader(line)) {
        // A cell starts afresh, also after a block that was never closed.
        m_inCell = true;
        m_depth = 0;
        return Level{0, true};
    }
    const octave_indent::LineShape shape = octave_indent::shape(line);
    if (shape.outdent)
        m_depth = std::max(0, m_depth - 1);
    // Taken between the two changes of depth: outside a cell, an else met at m_depth 1 drops it to
    // 0, gets level 0 and leaves 1 behind.
    const Level level{(m_inCell ? 1 : 0) + m_depth, shape.indentNext};
    if (shape.indentNext)
        ++m_depth;
    return level;
}

QList<octave_fold::Level> octave_fold::levels(const QStringList& lines)
{
    QList<Level> out;
    out.reserve(lines.size());
    LevelWalker walker;
    for (const QString& line : lines)
        out << walker.next(line);
    return out;
}
