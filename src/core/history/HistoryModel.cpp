#include "history/HistoryModel.h"

#include <algorithm>
#include <QSet>
#include <vector>

HistoryModel::HistoryModel(QObject* parent) : QObject(parent) {}

void HistoryModel::append(const QString& entry)
{
    m_entries.append(entry);
    const QByteArray bytes = entry.toUtf8();
    pushRecall(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    emit appended(m_entries.size() - 1, m_entries.size() - 1);
}

void HistoryModel::load(const QStringList& saved)
{
    m_entries = saved;
    // Backwards from the newest, the first of each text is the one that stays; the recall holds
    // no more than its places, so the rest of a long list is never looked at.
    const std::size_t room = kRecallMax - 1;
    std::vector<std::string> newestFirst;
    QSet<QString> seen;
    for (qsizetype row = saved.size() - 1; row >= 0 && newestFirst.size() < room; --row) {
        const QString& entry = saved[row];
        if (entry.isEmpty() || seen.contains(entry))
            continue;
        seen.insert(entry);
        newestFirst.push_back(entry.toStdString());
    }
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it)
        pushRecall(*it);
    endWalk();
    emit reset();
}

bool HistoryModel::matches(const QString& entry, const QString& filter)
{
    return filter.isEmpty() || entry.contains(filter, Qt::CaseInsensitive);
}

QByteArrayList HistoryModel::mergeAtSave(QByteArrayList saved, const QStringList& ours,
                                         qsizetype oursInFile)
{
    const qsizetype from = std::clamp<qsizetype>(oursInFile, 0, ours.size());
    saved.reserve(saved.size() + ours.size() - from);
    for (qsizetype i = from; i < ours.size(); ++i)
        saved.append(ours[i].toUtf8());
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
