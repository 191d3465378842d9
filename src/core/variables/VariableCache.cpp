/*
 * Keeps fetched cells in blocks of a fixed grid, and works out which rectangle to ask for next. A
 * view calls missing() for its visible range, the answer to that range goes into store(), and
 * cell() then finds the values. Rows and columns are 1-based outside, while block keys and offsets
 * inside count from 0. missing() and store() stamp blocks from one shared clock, and store() drops
 * those with the oldest stamps when there are too many.
 */
#include "variables/VariableCache.h"

#include <algorithm>

const VariableCell* VariableCache::cell(qlonglong row, qlonglong column) const
{
    // Row 70 and column 20 lie in block {1, 1}, at offset r = 5 and c = 3; in a block 16 columns
    // wide that is cell 5 * 16 + 3 = 83. Row and column must be at least 1.
    const Key key{(row - 1) / kBlockRows, (column - 1) / kBlockColumns};
    const auto it = m_blocks.constFind(key);
    if (it == m_blocks.cend())
        return nullptr;
    const qlonglong r = (row - 1) % kBlockRows;
    const qlonglong c = (column - 1) % kBlockColumns;
    const qsizetype at = r * it->columns + c;
    // A block at the right edge can be narrower than the grid. With 4 columns, an offset c = 5 in
    // the first row would otherwise land on a cell of the second row.
    if (c >= it->columns || at >= it->cells.size())
        return nullptr;
    return &it->cells[at];
}

// Needs a known shape; cover() and missing() test for it first. A range wholly outside the value
// comes back empty: rows 100 to 120 of 50 become 100 to 50.
BlockRange VariableCache::gridRange(const BlockRange& visible) const
{
    BlockRange clipped = visible;
    clipped.row0 = std::max<qlonglong>(clipped.row0, 1);
    clipped.column0 = std::max<qlonglong>(clipped.column0, 1);
    clipped.row1 = std::min(clipped.row1, m_shape.rows);
    clipped.column1 = std::min(clipped.column1, m_shape.columns);
    return clipped;
}

BlockRange VariableCache::cover(const BlockRange& visible) const
{
    if (!m_hasShape)
        return missing(visible);
    const BlockRange clipped = gridRange(visible);
    if (clipped.isEmpty())
        return clipped;
    // The integer division rounds down to the start of a block. Rows 60 to 70 of 100 give 1 and
    // min(128, 100), so 1 to 100; columns 20 to 20 of 40 give 17 to 32.
    return BlockRange{
        (clipped.row0 - 1) / kBlockRows * kBlockRows + 1,
        std::min(((clipped.row1 - 1) / kBlockRows + 1) * kBlockRows, m_shape.rows),
        (clipped.column0 - 1) / kBlockColumns * kBlockColumns + 1,
        std::min(((clipped.column1 - 1) / kBlockColumns + 1) * kBlockColumns, m_shape.columns)};
}

// False until a shape is known, and true for a range outside the value, where nothing is lacking.
// Through missing() it also marks the blocks found as used.
bool VariableCache::holds(const BlockRange& range) const
{
    return missing(range).isEmpty();
}

BlockRange VariableCache::missing(const BlockRange& visible) const
{
    // Without a shape there is nothing to clip to, so the range is asked for as it is; an empty
    // one becomes the first block, whose answer brings the shape.
    if (!m_hasShape)
        return visible.isEmpty() ? BlockRange{1, kBlockRows, 1, kBlockColumns} : visible;
    const BlockRange clipped = gridRange(visible);
    BlockRange out; // empty
    if (clipped.isEmpty())
        return out;
    bool any = false;
    for (qlonglong br = (clipped.row0 - 1) / kBlockRows; br <= (clipped.row1 - 1) / kBlockRows;
         ++br) {
        for (qlonglong bc = (clipped.column0 - 1) / kBlockColumns;
             bc <= (clipped.column1 - 1) / kBlockColumns; ++bc) {
            const auto it = m_blocks.constFind(Key{br, bc});
            if (it != m_blocks.cend()) {
                // Blocks in view get a new stamp here, so that store() drops others before them.
                // The stamp and the clock are mutable because this method is const.
                it->used = ++m_clock;
                continue;
            }
            const BlockRange b{br * kBlockRows + 1, std::min((br + 1) * kBlockRows, m_shape.rows),
                               bc * kBlockColumns + 1,
                               std::min((bc + 1) * kBlockColumns, m_shape.columns)};
            if (!any) {
                out = b;
                any = true;
            } else {
                // The result is the box around the lacking blocks and can take in blocks already
                // held; store() simply replaces those.
                out.row0 = std::min(out.row0, b.row0);
                out.row1 = std::max(out.row1, b.row1);
                out.column0 = std::min(out.column0, b.column0);
                out.column1 = std::max(out.column1, b.column1);
            }
        }
    }
    return out;
}

bool VariableCache::store(const VariableBlock& answer, bool fresh)
{
    // Compared before m_shape is overwritten. The new shape must then be in place before the loops
    // below, which clip the grid with it.
    const bool changed = !m_hasShape || !(answer.shape == m_shape);
    if (changed || fresh)
        m_blocks.clear();
    m_shape = answer.shape;
    m_hasShape = true;
    if (answer.shape.isGone() || answer.range.isEmpty())
        return changed;
    // Only whole blocks of the grid are kept: the helper clips to the value, so a block at the
    // edge is whole when it reaches the edge.
    const BlockRange& r = answer.range;
    for (qlonglong br = (r.row0 - 1) / kBlockRows; br <= (r.row1 - 1) / kBlockRows; ++br) {
        for (qlonglong bc = (r.column0 - 1) / kBlockColumns; bc <= (r.column1 - 1) / kBlockColumns;
             ++bc) {
            const BlockRange b{br * kBlockRows + 1, std::min((br + 1) * kBlockRows, m_shape.rows),
                               bc * kBlockColumns + 1,
                               std::min((bc + 1) * kBlockColumns, m_shape.columns)};
            // Two opposite corners are enough to show that a rectangle lies inside another. Rows 1
            // to 100 of 200 fill the block 1 to 64 but not 65 to 128, which is skipped; of 100
            // rows the second block ends at 100 and is kept.
            if (!r.contains(b.row0, b.column0) || !r.contains(b.row1, b.column1))
                continue;
            Block block;
            block.columns = b.columns();
            block.cells.reserve(b.rows() * b.columns());
            for (qlonglong row = b.row0; row <= b.row1; ++row)
                for (qlonglong column = b.column0; column <= b.column1; ++column)
                    block.cells << answer.at(row, column);
            block.used = ++m_clock;
            m_blocks.insert(Key{br, bc}, std::move(block));
        }
    }
    // Stamps are unique, so there is one oldest block in each round. An answer with more blocks
    // than the bound loses its own first ones here.
    while (m_blocks.size() > kMostBlocks) {
        auto oldest = m_blocks.begin();
        for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it)
            if (it->used < oldest->used)
                oldest = it;
        m_blocks.erase(oldest);
    }
    return changed;
}

void VariableCache::invalidate()
{
    m_blocks.clear();
}
