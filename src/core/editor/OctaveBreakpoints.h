#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The editor's breakpoints as Octave is asked about them: the helper's calls and its answers,
// the lines Octave 7.3 cannot keep a breakpoint on, and the typed lines that may change them.
namespace octave_breakpoints {

struct Breakpoint {
    int line = 0; // 1-based
    QString condition;
    friend bool operator==(const Breakpoint&, const Breakpoint&) = default;
};

// What Octave has in one file after a call.
struct Answer {
    enum class Status {
        Listed,     // breakpoints is what dbstatus lists (maybe nothing)
        Unresolved, // the file's name does not lead Octave to this file from its folder and path
        Missing,    // the helper said nothing about the file (it failed, or Octave was busy)
    };
    Status status = Status::Missing;
    QList<Breakpoint> breakpoints;
    // Why Octave refused a breakpoint (a condition it cannot parse, say); empty when none.
    QString failure;
    friend bool operator==(const Answer&, const Answer&) = default;
};

// The helper call that makes Octave's breakpoints in file the wanted ones; with reparse the
// function is cleared first, so that Octave reads the file's text as it is on disk now. With
// answerFile the helper writes its answer there instead of printing it.
QByteArray setCall(const QString& file, const QList<Breakpoint>& wanted, bool reparse,
                   const QString& answerFile = {});
// The helper call that tells what Octave has in each of files.
QByteArray listCall(const QStringList& files, const QString& answerFile = {});
// One answer for each of the files asked about, in their order.
QList<Answer> parseAnswers(const QByteArray& text, int files);

// Where Octave 7.3 cannot keep a breakpoint that the margin would show.
enum class Refusal {
    None,
    Classdef,       // classdef methods: never listed by dbstatus, dbclear fails
    ScriptFunction, // a function defined inside a script: listed, but not reliably kept
};
// For a breakpoint at line (1-based) of a file with this text.
Refusal refusal(const QStringList& lines, int line);
QString refusalText(Refusal refusal);

// A line typed at the prompt that may set or clear breakpoints (dbstop, dbclear, clear ...),
// after which the margins are asked again.
bool mayChangeBreakpoints(const QByteArray& line);

} // namespace octave_breakpoints
