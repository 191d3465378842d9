#pragma once

#include "mainform/FormMain.h"
#include "widgets/Dialogs.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

// Answers yes to every question and cancels every dialog, so nothing modal stops a measurement.
class YesDialogs final : public IDialogs {
public:
    void information(QWidget*, const QString&, const QString& text) override;
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&) override
    {
        return QMessageBox::Yes;
    }
    bool runFileDialog(QFileDialog*, QString*) override { return false; }

    QStringList informations;
};

// One real window with its settings in a temporary folder, driven the way a person drives it:
// keys into the console, the restart action, the close box. Every call returns when the next
// prompt has been painted; the moment the window announced it (promptShown) is kept beside it.
class WindowSession {
public:
    explicit WindowSession(const QString& octave);
    ~WindowSession();

    // Constructs the window and shows it; the settings restore starts Octave.
    bool open(int timeoutMs);
    // Types text into the console, presses Enter and waits for the next prompt.
    bool enter(const QString& text, int timeoutMs);
    // The two halves of enter, for timing only the wait a person has after Enter.
    void type(const QString& text);
    bool pressEnter(int timeoutMs);
    bool restart(int timeoutMs);
    // Closes the window as its close box does; true when it closed with the settings saved.
    bool close();
    void destroy();

    TMainForm* form() const { return m_form.get(); }
    // Lines the console has been given so far, including those scrolled out of its store.
    std::int64_t outputLines() const;
    // The last output line that shows text.
    QByteArray lastOutputLine() const;
    QString iniFileName() const;
    const YesDialogs& dialogs() const { return m_dialogs; }

    // Nanoseconds on the session's clock, and where the last prompt stood on it: announced by
    // the window, then on the screen (the end of the console's paint that shows it).
    qint64 now() const { return m_clock.nsecsElapsed(); }
    qint64 promptShownAt() const { return m_shownAt; }
    qint64 promptPaintedAt() const { return m_paintedAt; }

private:
    bool waitForPromptAfter(int seen, int timeoutMs);
    void onPainted(const QRect& rect);

    QString m_octave;
    QTemporaryDir m_dir;
    YesDialogs m_dialogs;
    std::unique_ptr<TMainForm> m_form;
    // Prompts painted so far; a prompt announced and not yet painted is awaited.
    int m_prompts = 0;
    bool m_awaitingPaint = false;
    QElapsedTimer m_clock;
    qint64 m_shownAt = 0;
    qint64 m_paintedAt = 0;
    QEventLoop* m_loop = nullptr;
    QTimer m_timeout;
};
