#pragma once

#include <functional>
#include <vector>

// The panes that ask Octave hidden questions (the Workspace listing, Tab, the call stack, the
// variable viewer, ...) take the session's one question at a time. Each joins with a test of
// whether it has a question under way and a way to try again; when the session's question is
// over (whoever asked it), every one that waits gets its turn to try.
class QueryTurns {
public:
    using Asking = std::function<bool()>;
    using Resume = std::function<void()>;

    // Returns the participant's number for othersAsking().
    int join(Asking asking, Resume resume);
    // Whether any participant but this one has a question under way.
    bool othersAsking(int who) const;
    // The session's question is over: every participant that waits may try; the first to send
    // takes the turn and the rest find it taken.
    void resumeAll() const;

private:
    struct Participant {
        Asking asking;
        Resume resume;
    };
    std::vector<Participant> m_participants;
};
