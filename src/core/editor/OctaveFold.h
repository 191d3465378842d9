#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The structure the editor folds and runs by: Octave's blocks (if, for, while, function, switch,
// try ... end) and the cells between `%%` (or `##`) lines.
namespace octave_fold {

// A line that begins a cell: `%%` or `##` first on it, then nothing or a blank.
bool isCellHeader(const QString& line);

// The cell that holds line (0-based): from its header (or the first line) to the line before
// the next header (or the last line).
struct Cell {
    int first = 0;
    int last = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
};
Cell cellAt(const QStringList& lines, int line);

// Each line's fold depth (0 outermost) and whether a fold begins on it. A cell header stands at
// depth 0 and its cell one level in; blocks nest further. else, case, catch ... begin a fold of
// their own one level out of their block's body.
struct Level {
    int depth = 0;
    bool header = false;
    friend bool operator==(const Level&, const Level&) = default;
};
QList<Level> levels(const QStringList& lines);

// The same one line after the other, for a text too long to be held as a list of lines.
class LevelWalker {
public:
    Level next(const QString& line);

private:
    bool m_inCell = false;
    int m_depth = 0; // open blocks before the line
};

} // namespace octave_fold
