#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

// Octave's answer to "pwd": "ans = ", the directory, a line end and the primary marker.

// The directory of a complete reply, or nullopt while the reply is not (yet) of that form. Output
// of an earlier command may stand in front; the last answer before the final marker counts, and
// only an absolute path on one line is taken for a directory.
std::optional<QString> parsePwdReply(const QByteArray& reply);

// The reply ends with the primary marker: Octave has finished answering.
bool pwdReplyComplete(const QByteArray& reply);
