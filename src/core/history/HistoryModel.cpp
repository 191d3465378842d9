#include "history/HistoryModel.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

HistoryModel::HistoryModel(QObject* parent) : QObject(parent) {}

namespace {

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

QString HistoryModel::entry(qsizetype row) const
{
    const std::string_view bytes = entryBytes(row);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

QStringList HistoryModel::entries() const
{
    QStringList out;
    out.reserve(size());
    for (qsizetype row = 0; row < size(); ++row)
        out.append(entry(row));
    return out;
}

void HistoryModel::append(const QString& entry)
{
    const QByteArray bytes = entry.toUtf8();
    append(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

void HistoryModel::append(std::string_view entry)
{
    m_entries.append(entry);
    pushRecall(entry);
    emit appended(size() - 1, size() - 1);
}

void HistoryModel::load(HistoryEntries saved)
{
    m_entries = std::move(saved);
    // Backwards from the newest, the first of each text is the one that stays; the recall holds
    // no more than its places, so the rest of a long list is never looked at.
    const std::size_t room = kRecallMax - 1;
    std::vector<std::string_view> newestFirst;
    std::unordered_set<std::string_view> seen;
    for (std::size_t row = m_entries.size(); row-- > 0 && newestFirst.size() < room;) {
        const std::string_view entry = m_entries.at(row);
        if (entry.empty() || !seen.insert(entry).second)
            continue;
        newestFirst.push_back(entry);
    }
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it)
        pushRecall(*it);
    endWalk();
    emit reset();
}

void HistoryModel::loadOlder(HistoryEntries saved)
{
    if (m_entries.empty() && m_recall.empty()) {
        load(std::move(saved));
        return;
    }
    const std::size_t older = saved.size();
    saved.append(m_entries, 0, m_entries.size());
    m_entries = std::move(saved);
    // The newest of the older entries, each once and none that was entered here, before those.
    std::deque<std::string> entered = std::move(m_recall);
    m_recall.clear();
    const std::size_t room = kRecallMax - 1 > entered.size() ? kRecallMax - 1 - entered.size() : 0;
    std::unordered_set<std::string_view> seen(entered.begin(), entered.end());
    std::vector<std::string_view> newestFirst;
    for (std::size_t row = older; row-- > 0 && newestFirst.size() < room;) {
        const std::string_view entry = m_entries.at(row);
        if (entry.empty() || !seen.insert(entry).second)
            continue;
        newestFirst.push_back(entry);
    }
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it)
        m_recall.emplace_back(*it);
    for (std::string& text : entered)
        m_recall.push_back(std::move(text));
    endWalk();
    emit reset();
}

void HistoryModel::load(const QStringList& saved)
{
    HistoryEntries list;
    for (const QString& text : saved)
        list.append(text.toUtf8().toStdString());
    load(std::move(list));
}

bool HistoryModel::matches(const QString& entry, const QString& filter)
{
    return filter.isEmpty() || entry.contains(filter, Qt::CaseInsensitive);
}

HistoryModel::Filter::Filter(const QString& text) : m_text(text)
{
    const QByteArray bytes = text.toUtf8();
    if (isAscii(std::string_view(bytes.constData(), std::size_t(bytes.size())))) {
        for (char c : bytes)
            m_asciiLower.push_back(lowerAscii(c));
    }
}

bool HistoryModel::Filter::operator()(std::string_view entry) const
{
    if (m_text.isEmpty())
        return true;
    // Both plain ASCII: folding the case of a letter is A-Z to a-z and nothing else. A text
    // beyond ASCII folds in ways only QString knows (the Kelvin sign is a k).
    if (m_asciiLower.empty() || !isAscii(entry))
        return matches(QString::fromUtf8(entry.data(), qsizetype(entry.size())), m_text);
    const std::string_view needle(m_asciiLower);
    if (needle.size() > entry.size())
        return false;
    const auto found = std::search(entry.begin(), entry.end(), needle.begin(), needle.end(),
                                   [](char a, char b) { return lowerAscii(a) == b; });
    return found != entry.end();
}

bool HistoryModel::Filter::narrows(const Filter& wider) const
{
    return m_text.contains(wider.m_text, Qt::CaseInsensitive);
}

HistoryEntries HistoryModel::mergeAtSave(HistoryEntries saved, const HistoryEntries& ours,
                                         qsizetype oursInFile)
{
    const std::size_t from =
        std::size_t(std::clamp<qsizetype>(oursInFile, 0, qsizetype(ours.size())));
    saved.append(ours, from, ours.size());
    return saved;
}

void HistoryModel::remember(std::string_view line)
{
    pushRecall(line);
}

void HistoryModel::pushRecall(std::string_view text)
{
    if (text.empty() || (!m_recall.empty() && m_recall.back() == text))
        return;
    const auto same = std::find(m_recall.begin(), m_recall.end(), text);
    if (same != m_recall.end())
        m_recall.erase(same);
    m_recall.emplace_back(text);
    // The line being edited takes one of the places.
    while (m_recall.size() > static_cast<std::size_t>(kRecallMax - 1))
        m_recall.pop_front();
    // The places moved under a walk: the entry shown becomes the line being edited.
    m_walkPos = -1;
}

std::optional<HistoryModel::Recalled> HistoryModel::step(int direction, std::string_view line,
                                                         std::string_view beforeCursor, int cursor)
{
    if (m_recall.empty())
        return std::nullopt;
    const int edited = static_cast<int>(m_recall.size());
    const int from = m_walkPos < 0 ? edited : m_walkPos;
    if (from == edited) {
        m_recallPrefix.assign(beforeCursor);
        m_recallCursor = cursor;
    }
    // The line being edited is always a stop: it begins with the prefix itself.
    const int places = edited + 1;
    int index = from;
    do {
        index = (index + direction + places) % places;
    } while (
        index != edited &&
        !std::string_view(m_recall[static_cast<std::size_t>(index)]).starts_with(m_recallPrefix));
    if (index == from)
        return std::nullopt;
    if (from == edited)
        m_editedLine.assign(line);
    if (index == edited) {
        m_walkPos = -1;
        // Back on the typed text the cursor is where it was, so the next walk has the same
        // prefix.
        return Recalled{m_editedLine, m_recallCursor};
    }
    m_walkPos = index;
    return Recalled{m_recall[static_cast<std::size_t>(index)], std::nullopt};
}
