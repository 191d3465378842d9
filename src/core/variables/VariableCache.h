#pragma once

#include "variables/VariableBlock.h"

#include <optional>
#include <QHash>
#include <QList>

// The blocks of one variable the viewer has fetched, on a fixed grid, and which of them a view
// still lacks. The table asks it for each cell it paints; a miss is a placeholder until its block
// comes.
class VariableCache {
public:
    static constexpr qlonglong kBlockRows = 64;
    static constexpr qlonglong kBlockColumns = 16;
    // Bounded, so that a long scroll through a big matrix does not keep it all.
    static constexpr qsizetype kMostBlocks = 256;

    const VariableShape& shape() const { return m_shape; }
    bool hasShape() const { return m_hasShape; }

    // The cell, or null while its block has not come.
    const VariableCell* cell(qlonglong row, qlonglong column) const;
    bool holds(const BlockRange& range) const;
    // The range to fetch next for what a view shows (visible, 1-based): the grid's blocks that it
    // touches and lacks, as one rectangle; empty when all are there.
    BlockRange missing(const BlockRange& visible) const;

    // The grid's blocks that visible touches, as one rectangle clipped to the value.
    BlockRange cover(const BlockRange& visible) const;

    // Takes an answer in: its shape replaces the old one; a different shape drops every block,
    // and so does a fresh answer (one fetched after a command, when the others may be stale).
    // Returns whether the shape changed.
    bool store(const VariableBlock& block, bool fresh = false);
    // Forgets the values (the shape stays until the next answer): they may have changed.
    void invalidate();

private:
    struct Key {
        qlonglong row;
        qlonglong column;
        friend bool operator==(const Key&, const Key&) = default;
        friend size_t qHash(const Key& k, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, k.row, k.column);
        }
    };
    struct Block {
        QList<VariableCell> cells; // kBlockRows x kBlockColumns at most, row-major, clipped
        qlonglong columns = 0;
        mutable quint64 used = 0;
    };

    BlockRange gridRange(const BlockRange& visible) const;

    VariableShape m_shape;
    bool m_hasShape = false;
    QHash<Key, Block> m_blocks;
    mutable quint64 m_clock = 0;
};
