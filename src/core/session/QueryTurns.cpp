/*
 * Participants are only ever appended, so their numbers stay valid and earlier joiners resume
 * first.
 */
#include "session/QueryTurns.h"

int QueryTurns::join(Asking asking, Resume resume)
{
    m_participants.push_back({std::move(asking), std::move(resume)});
    return int(m_participants.size()) - 1;
}

bool QueryTurns::othersAsking(int who) const
{
    for (int i = 0; i < int(m_participants.size()); ++i)
        if (i != who && m_participants[size_t(i)].asking())
            return true;
    return false;
}

void QueryTurns::resumeAll() const
{
    // No resume may call join(): growing the vector would invalidate this loop.
    for (const Participant& p : m_participants)
        p.resume();
}
