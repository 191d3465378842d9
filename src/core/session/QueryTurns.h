#pragma once

#include <functional>
#include <vector>

// The panes that ask Octave hidden questions (the Workspace listing, Tab, the call stack, the
// variable viewer, ...) take the session's one question at a time. Each joins with a test of
// whether it has a question under way and a way to try again; when one's question ends, every
// other one that waits gets its turn to try.
class QueryTurns {
public:
    using Asking = std::function<bool()>;
    using Resume = std::function<void()>;

    // Returns the participant's number for othersAsking() and finished().
    int join(Asking asking, Resume resume);
    // Whether any participant but this one has a question under way.
    bool othersAsking(int who) const;
    // This participant's question is over: the others may try theirs.
    void finished(int who) const;
    // A question of someone outside the turns (the breakpoints' refresh) is over: every
    // participant that waits may try.
    void resumeAll() const;

private:
    struct Participant {
        Asking asking;
        Resume resume;
    };
    std::vector<Participant> m_participants;
};
