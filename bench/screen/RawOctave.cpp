/*
 * Starts Octave as a child process and turns its byte stream into rows of text with a prompt at
 * the end. The constructor leaves three descriptors, which the client watches, handing what it
 * reads to takeOutput or takeError. takeOutput splits the stream at prompt markers: text before a
 * marker goes to the RawLines screen, and the marker itself opens the prompt. Enter takes the
 * input line from the screen and passes it to send. Between complete and the next marker, output
 * is gathered as a query's answer instead.
 */
#include "RawOctave.h"

#include "bridge/ChildSpawn.h"
#include "octave/OctaveCommandLine.h"
#include "session/MarkerScanner.h"
#include "session/OctaveLaunch.h"
#include "workspace/Completion.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t kKeptLines = 5000;

[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(what));
    std::exit(2);
}

// Loops because one write may take just part of the bytes. A full descriptor is waited on for up
// to 100 ms and then tried again, while other errors end the loop with false.
bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        // With SIGPIPE ignored in the constructor, a pipe whose reader has gone arrives here as an
        // error instead of ending the client.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

void RawLines::write(const char* data, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const char c = data[i];
        // m_escape is 0 in plain text, 1 after ESC and 2 inside a CSI. It outlives the call, so a
        // sequence split between two reads is still dropped. For ESC[31m it goes 1, 2, stays 2 for
        // both digits, and returns to 0 at the m.
        if (m_escape) {
            // A CSI ends at its final byte; other escapes after one byte.
            if (m_escape == 1)
                m_escape = c == '[' ? 2 : 0;
            else if (c >= 0x40 && c <= 0x7e)
                m_escape = 0;
            continue;
        }
        switch (c) {
        case '\n':
            newLine();
            break;
        case '\r':
            // The text stays and later bytes overwrite it from the left: "50%", a carriage return
            // and "60%" leave "60%".
            m_column = 0;
            break;
        case '\b':
            m_column = m_column ? m_column - 1 : 0;
            break;
        case '\x1b':
            m_escape = 1;
            break;
        case '\a':
            break;
        default:
            if (m_column >= m_current.size())
                m_current.resize(m_column + 1, ' ');
            m_current[m_column++] = c;
        }
    }
}

void RawLines::newLine()
{
    m_lines.push_back(std::move(m_current));
    // A moved-from string has no promised content, so it is emptied explicitly.
    m_current.clear();
    m_column = 0;
    if (m_lines.size() > kKeptLines)
        m_lines.pop_front();
}

void RawLines::openPrompt(const char* prompt)
{
    // Output that ended without a newline becomes part of the prompt row: "abc" followed by the
    // prompt gives "abc> ". m_input is untouched, so text typed earlier stays.
    m_prompt = m_current + prompt;
    m_current.clear();
    m_column = 0;
    m_atPrompt = true;
}

std::string RawLines::enter()
{
    std::string line = m_input;
    m_lines.push_back(m_prompt + m_input);
    m_input.clear();
    m_atPrompt = false;
    m_scroll = 0;
    return line;
}

void RawLines::scroll(int rows)
{
    // At the upper limit rows() still has one row to show, the oldest.
    m_scroll = std::clamp(m_scroll + rows, 0, int(m_lines.size()));
}

std::vector<std::string> RawLines::rows(int count) const
{
    const std::string last = m_atPrompt ? m_prompt + m_input : m_current;
    const int total = int(m_lines.size()) + 1;
    const int end = std::max(0, total - m_scroll);
    const int begin = std::max(0, end - count);
    std::vector<std::string> out;
    for (int i = begin; i < end; ++i)
        out.push_back(i < int(m_lines.size()) ? m_lines[std::size_t(i)] : last);
    return out;
}

RawOctave::RawOctave(const Options& options) : m_asWindow(options.asWindow)
{
    ::signal(SIGPIPE, SIG_IGN);
    if (m_asWindow) {
        OctaveLaunchSettings settings;
        settings.program = options.program;
        settings.workDir = options.workDir;
        settings.pathFolders = options.path;
        settings.lineEditing = true;
        if (!options.editor.isEmpty())
            settings.extraEnvironment << QStringLiteral("EDITOR=") + options.editor;
        const MarkerScanner::Markers markers = MarkerScanner::makeMarkers();
        m_token = markers.token;
        m_inputrc = octave_launch::writeInputrc();
        const LaunchSpec spec =
            octave_launch::makeSpec(settings, markers, options.rows, options.columns, m_inputrc);
        QString error;
        const auto spawned = child_spawn::spawn(spec, &error);
        if (!spawned)
            fail(error);
        m_pid = pid_t(spawned->pid);
        // In window mode the terminal's master carries input to Octave and also brings back the
        // echo, hence echoesOnInput().
        m_in = spawned->master;
        m_out = spawned->out;
        m_err = spawned->err;
        if (spawned->slave >= 0)
            ::close(spawned->slave);
        return;
    }
    // The offscreen raw client's command line on plain pipes.
    const QStringList args = octave_cmd::octaveArguments(octave_cmd::startupCode("<?>", "<!>"));
    // Close-on-exec keeps the pipe ends themselves out of Octave. The copies dup2 makes as 0, 1
    // and 2 don't inherit the flag and survive execv.
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        fail(QStringLiteral("no pipes"));
    std::vector<QByteArray> storage{options.program.toLocal8Bit()};
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    // These pointers lead into storage, which must stay alive and unchanged until execv.
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const QByteArray dir = options.workDir.toLocal8Bit();
    const QByteArray editorValue = options.editor.toLocal8Bit();
    const pid_t pid = ::fork();
    if (pid < 0)
        fail(QStringLiteral("no fork"));
    // The child leaves by _exit so that the parent's exit handlers and copied stdio buffers aren't
    // run or flushed twice. A failed chdir or execv doesn't reach fail(); the parent sees its
    // pipes end.
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (!editorValue.isEmpty())
            ::setenv("EDITOR", editorValue.constData(), 1);
        if (::chdir(dir.constData()) != 0)
            ::_exit(127);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends had to be closed here first: with a write end still open in this process,
    // reading m_out or m_err would not reach end of file.
    m_pid = pid;
    m_in = in[1];
    m_out = out[0];
    m_err = err[0];
}

// The kill comes before waitpid, which would otherwise block until Octave ended by itself; the
// wait then reaps the process.
RawOctave::~RawOctave()
{
    if (!m_inputrc.isEmpty())
        QFile::remove(m_inputrc);
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}

void RawOctave::send(const QByteArray& line)
{
    writeAll(m_in, m_asWindow ? child_spawn::quotedForLineEditor(line) + '\n' : line + '\n');
}

void RawOctave::complete(const QString& word)
{
    // From here to the next marker, takeOutput gathers text in m_queryAnswer and takeError drops
    // what it gets. The input line isn't cleared and shows again with the new prompt.
    m_querying = true;
    m_screen.newLine();
    send(completion::query(word));
}

// The window's markers carry the command number and the directory between its token.
bool RawOctave::findMarker(const std::string& text, std::size_t* at, std::size_t* len,
                           bool* isPrimary) const
{
    // In "a<b<?>" the first '<' fails the test and the search goes on to offset 3, giving a length
    // of 3.
    if (!m_asWindow) {
        for (std::size_t p = text.find('<'); p != std::string::npos; p = text.find('<', p + 1)) {
            if (p + 3 <= text.size() && (text[p + 1] == '?' || text[p + 1] == '!') &&
                text[p + 2] == '>') {
                *at = p;
                *len = 3;
                *isPrimary = text[p + 1] == '?';
                return true;
            }
        }
        return false;
    }
    // With the token "tok", "x<tok?1tok>" gives offset 1 and length 10. The byte after the opening
    // token tells the kind, '?' being the primary prompt.
    const std::string head = '<' + m_token.toStdString();
    const std::size_t p = text.find(head);
    if (p == std::string::npos || p + head.size() >= text.size())
        return false;
    const std::string tail = m_token.toStdString() + '>';
    const std::size_t e = text.find(tail, p + head.size());
    if (e == std::string::npos)
        return false;
    *at = p;
    *len = e + tail.size() - p;
    *isPrimary = text[p + head.size()] == '?';
    return true;
}

void RawOctave::takeOutput(const char* data, std::size_t n)
{
    m_pending.append(data, n);
    // One read can hold several markers, so the loop runs until none is left in m_pending.
    for (;;) {
        std::size_t at = 0, len = 0;
        bool isPrimary = true;
        if (!findMarker(m_pending, &at, &len, &isPrimary)) {
            // Keep a possible marker's beginning for the next read.
            const std::size_t keep = std::min<std::size_t>(
                m_pending.size(), m_asWindow ? std::size_t(m_token.size()) * 2 + 300 : 2);
            const std::size_t lt = m_pending.rfind('<');
            const std::size_t cut =
                lt != std::string::npos && m_pending.size() - lt < keep ? lt : m_pending.size();
            if (m_querying)
                m_queryAnswer.append(m_pending, 0, cut);
            else
                m_screen.write(m_pending.data(), cut);
            m_pending.erase(0, cut);
            return;
        }
        if (m_querying) {
            m_queryAnswer.append(m_pending, 0, at);
            m_querying = false;
            std::size_t from = 0;
            // Each finished line of the answer becomes a row; text after the last newline isn't
            // shown.
            for (std::size_t nl; (nl = m_queryAnswer.find('\n', from)) != std::string::npos;
                 from = nl + 1) {
                m_screen.write(m_queryAnswer.data() + from, nl - from);
                m_screen.newLine();
            }
            m_queryAnswer.clear();
            // The prompt and the input line come back below the list, as a terminal shows.
            m_screen.openPrompt(isPrimary ? "> " : ">> ");
        } else {
            m_screen.write(m_pending.data(), at);
            m_screen.openPrompt(isPrimary ? "> " : ">> ");
        }
        m_pending.erase(0, at + len);
    }
}

void RawOctave::takeError(const char* data, std::size_t n)
{
    if (!m_querying)
        m_screen.write(data, n);
}
