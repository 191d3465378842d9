/*
 * Copies ranges between lists and manages the storage of both members, which must change together
 * because an entry exists only as an end offset into the bytes.
 */
#include "history/HistoryEntries.h"

void HistoryEntries::append(const HistoryEntries& other, std::size_t from, std::size_t to)
{
    if (from >= to)
        return;
    const std::size_t begin = from == 0 ? 0 : other.m_ends[from - 1];
    // With begin 3 and 10 bytes here, shift is 7 and an end of 5 becomes 12.
    const std::size_t shift = m_bytes.size() - begin;
    m_bytes.append(other.m_bytes, begin, other.m_ends[to - 1] - begin);
    m_ends.reserve(m_ends.size() + (to - from));
    for (std::size_t i = from; i < to; ++i)
        m_ends.push_back(other.m_ends[i] + shift);
}

void HistoryEntries::reserve(std::size_t entries, std::size_t bytes)
{
    m_ends.reserve(m_ends.size() + entries);
    m_bytes.reserve(m_bytes.size() + bytes);
}

void HistoryEntries::clear()
{
    m_bytes.clear();
    m_ends.clear();
}

void HistoryEntries::shrinkToFit()
{
    m_bytes.shrink_to_fit();
    m_ends.shrink_to_fit();
}
