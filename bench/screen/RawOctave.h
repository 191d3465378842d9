#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include <sys/types.h>

// Octave's output as lines, the unfinished one, and the prompt with the input line: what the raw
// clients show.
class RawLines {
public:
    void write(const char* data, std::size_t n);
    void newLine();
    void openPrompt(const char* prompt);
    // The line entered as it shows, and the output goes on below it.
    std::string enter();
    std::string& input() { return m_input; }
    bool atPrompt() const { return m_atPrompt; }
    void scroll(int rows);
    void follow() { m_scroll = 0; }
    // The last count rows on the screen, scrolled back by the wheel's rows.
    std::vector<std::string> rows(int count) const;

private:
    std::deque<std::string> m_lines;
    std::string m_current;
    std::size_t m_column = 0;
    std::string m_prompt;
    std::string m_input;
    bool m_atPrompt = false;
    int m_escape = 0;
    int m_scroll = 0;
};

// Octave for a raw client, started on three plain pipes with the plain markers (pipes) or exactly
// as the window starts it (window), and its output turned into lines and prompts.
class RawOctave {
public:
    struct Options {
        bool asWindow = false;
        QString program;
        QString workDir;
        QStringList path;
        QString editor;
        int rows = 24;
        int columns = 80;
    };
    // Exits with a message when Octave cannot be started.
    explicit RawOctave(const Options& options);
    ~RawOctave();
    RawOctave(const RawOctave&) = delete;
    RawOctave& operator=(const RawOctave&) = delete;

    RawLines& screen() { return m_screen; }
    int inFd() const { return m_in; }
    int outFd() const { return m_out; }
    int errFd() const { return m_err; }
    // The line editor's echo comes back on the terminal: read and dropped, as the window does.
    bool echoesOnInput() const { return m_asWindow; }

    void send(const QByteArray& line);
    // Tab: the word asked as the window asks it, the candidates shown as lines.
    void complete(const QString& word);
    void takeOutput(const char* data, std::size_t n);
    void takeError(const char* data, std::size_t n);

private:
    bool findMarker(const std::string& text, std::size_t* at, std::size_t* len,
                    bool* isPrimary) const;

    RawLines m_screen;
    bool m_asWindow = false;
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    QByteArray m_token;
    QString m_inputrc;
    std::string m_pending;
    bool m_querying = false;
    std::string m_queryAnswer;
};
