#include "PwdReply.h"

#include "OctaveAttr.h"

#include <cctype>

namespace {

constexpr char kAnswer[] = "ans = ";
constexpr qsizetype kAnswerLength = 6;

// Octave's pwd is always absolute; anything else is another command's answer.
bool looksAbsolute(const QByteArray& dir)
{
    if (dir.startsWith('/') || dir.startsWith("\\\\"))
        return true;
    return dir.size() >= 3 && std::isalpha(static_cast<unsigned char>(dir.at(0))) != 0 &&
           dir.at(1) == ':' && (dir.at(2) == '\\' || dir.at(2) == '/');
}

// An answer starts a line: at the very start, after a line feed or after an earlier prompt.
bool startsLine(const QByteArray& data, qsizetype at)
{
    if (at == 0 || data.at(at - 1) == '\n')
        return true;
    if (at < octave_markers::kLength)
        return false;
    const QByteArray before = data.mid(at - octave_markers::kLength, octave_markers::kLength);
    return before == octave_markers::kPrimary || before == octave_markers::kSecondary;
}

} // namespace

bool pwdReplyComplete(const QByteArray& reply)
{
    return reply.endsWith(octave_markers::kPrimary);
}

std::optional<QString> parsePwdReply(const QByteArray& reply)
{
    if (!pwdReplyComplete(reply))
        return std::nullopt;
    QByteArray body = reply.first(reply.size() - octave_markers::kLength);
    if (!body.endsWith('\n'))
        return std::nullopt;
    body.chop(1);
    if (body.endsWith('\r'))
        body.chop(1);

    for (qsizetype at = body.lastIndexOf(kAnswer); at >= 0;
         at = at == 0 ? -1 : body.lastIndexOf(kAnswer, at - 1)) {
        if (!startsLine(body, at))
            continue;
        const QByteArray dir = body.mid(at + kAnswerLength);
        // A line feed inside means other output ran into the answer.
        if (!looksAbsolute(dir) || dir.contains('\n'))
            return std::nullopt;
        return QString::fromUtf8(dir);
    }
    return std::nullopt;
}
