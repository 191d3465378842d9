#pragma once

#include "history/HistoryEntries.h"

#include <deque>
#include <optional>
#include <QObject>
#include <QStringList>
#include <string>
#include <string_view>

// The command history of one window, the one place it is kept: the list of commands as the
// history pane shows them and the settings file stores them (every command that went out, empty
// ones and repeats included), and the console's recall over it (Up and Down, each text once, at
// most kRecallMax places with the line being edited).
class HistoryModel : public QObject {
    Q_OBJECT

public:
    // Places the recall walks through: the newest distinct entries and the line being edited.
    static constexpr int kRecallMax = 256;

    explicit HistoryModel(QObject* parent = nullptr);

    // --- the list --------------------------------------------------------------------------
    // Every entry's bytes, as the settings file stores them.
    const HistoryEntries& list() const { return m_entries; }
    qsizetype size() const { return qsizetype(m_entries.size()); }
    std::string_view entryBytes(qsizetype row) const { return m_entries.at(std::size_t(row)); }
    // The entry as text (bytes that are no UTF-8 shown as replacement characters).
    QString entry(qsizetype row) const;
    // A copy of the whole list as texts: for tests and short lists, never for the window's own.
    QStringList entries() const;
    // A command that went out: the list keeps it, and Up brings it back.
    void append(const QString& entry);
    void append(std::string_view entry);
    // The list as the settings file held it; Up recalls its newest entries, each once, after
    // whatever was entered before.
    void load(HistoryEntries saved);
    void load(const QStringList& saved);
    // The list as the settings file held it, read while commands were already going out: its
    // entries go before those, and in the recall before what was entered here.
    void loadOlder(HistoryEntries saved);
    // Whether an entry passes the history pane's filter: it contains the text, letters compared
    // without case. An empty filter passes everything.
    static bool matches(const QString& entry, const QString& filter);

    // The same test made ready once for many entries: one that is plain ASCII is looked at as
    // its bytes, without making a text of it.
    class Filter {
    public:
        explicit Filter(const QString& text);
        bool isEmpty() const { return m_text.isEmpty(); }
        bool operator()(std::string_view entry) const;
        // Every entry that passes this filter passes `wider`: this one's text contains its text.
        bool narrows(const Filter& wider) const;

    private:
        QString m_text;
        std::string m_asciiLower; // the text in lower case when it is plain ASCII, else empty
    };

    // What a save writes when another window wrote the settings file since this one read (or
    // last wrote) it: the list as the file holds it now, which begins with what this window
    // read, then the entries this window added since (ours from oursInFile on). An entry typed
    // in both windows is kept twice, as a history keeps what was typed; an entry removed from
    // the file meanwhile stays removed. Entries stay the bytes the file holds.
    static HistoryEntries mergeAtSave(HistoryEntries saved, const HistoryEntries& ours,
                                      qsizetype oursInFile);

    // --- the recall --------------------------------------------------------------------------
    // What Up and Down walk through, oldest first, each text once.
    const std::deque<std::string>& recallEntries() const { return m_recall; }
    // A line entered at the console (a command, or an answer to Octave): Up brings it back.
    // The list gets only what goes out as a command, through append.
    void remember(std::string_view line);

    struct Recalled {
        std::string_view text;
        // Set when the walk is back on the line being edited: where its cursor was.
        std::optional<int> cursor;
    };
    // One step of the walk, Up (-1) or Down (+1), from the input line `line` whose cursor is at
    // cell `cursor` after the text `beforeCursor`. With text before the cursor only the entries
    // that begin with it are stops; the text is the one the walk began with. Nothing when no
    // other stop is there. The text is valid until the model changes.
    std::optional<Recalled> step(int direction, std::string_view line,
                                 std::string_view beforeCursor, int cursor);
    // The input line is the one being edited again (typed into, entered, a new prompt): the
    // next step begins a new walk.
    void endWalk()
    {
        m_walkPos = -1;
        m_editedLine.clear();
    }
    bool isWalking() const { return m_walkPos >= 0; }

signals:
    // Entries [first, last] were added to the end of the list.
    void appended(qsizetype first, qsizetype last);
    // The whole list was replaced.
    void reset();

private:
    void pushRecall(std::string_view text);

    HistoryEntries m_entries;         // oldest first
    std::deque<std::string> m_recall; // oldest first
    int m_walkPos = -1;               // the recalled entry shown; -1 on the line being edited
    std::string m_editedLine;         // the line being edited when the walk began
    std::string m_recallPrefix;       // the text before the cursor when the walk began
    int m_recallCursor = 0;
};
