#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The texts of a command history, oldest first, in one buffer: each entry's bytes (UTF-8 as
// typed, or as the settings file holds them) end to end, and where each one ends. An entry costs
// its bytes and one offset, whatever its length, so a history of a million entries is a few
// large blocks instead of a million small ones.
class HistoryEntries {
public:
    std::size_t size() const { return m_ends.size(); }
    bool empty() const { return m_ends.empty(); }
    // The bytes of all entries together.
    std::size_t byteSize() const { return m_bytes.size(); }

    std::string_view at(std::size_t i) const
    {
        const std::size_t from = i == 0 ? 0 : m_ends[i - 1];
        return std::string_view(m_bytes.data() + from, m_ends[i] - from);
    }

    void append(std::string_view text)
    {
        m_bytes.append(text);
        m_ends.push_back(m_bytes.size());
    }
    // Entries [from, to) of another list, in one copy.
    void append(const HistoryEntries& other, std::size_t from, std::size_t to);
    // Room for that many more entries and bytes, so that a list read in one go is allocated once.
    void reserve(std::size_t entries, std::size_t bytes);
    void clear();
    // Gives back what a reserve left unused.
    void shrinkToFit();

    bool operator==(const HistoryEntries& other) const = default;

private:
    std::string m_bytes;
    std::vector<std::size_t> m_ends; // one past each entry's last byte
};
