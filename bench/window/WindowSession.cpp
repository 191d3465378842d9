#include "WindowSession.h"

#include "console/TCmdBox.h"

#include <QAction>
#include <QFileInfo>
#include <QTest>

#include <cstdio>

void YesDialogs::information(QWidget*, const QString&, const QString& text)
{
    // A box during a measurement means the measurement is off; say it where it can be seen.
    informations << text;
    std::fprintf(stderr, "window said: %s\n", qPrintable(text));
}

WindowSession::WindowSession(const QString& octave) : m_octave(octave)
{
    m_timeout.setSingleShot(true);
    QObject::connect(&m_timeout, &QTimer::timeout, [this] {
        if (m_loop)
            m_loop->quit();
    });
}

WindowSession::~WindowSession()
{
    destroy();
}

bool WindowSession::open(int timeoutMs)
{
    destroy();
    TMainForm::Options options;
    options.dialogs = &m_dialogs;
    options.iniFileName = m_dir.filePath(QStringLiteral("vantrel.ini"));
    options.octaveCandidates = {m_octave};
    m_form = std::make_unique<TMainForm>(options);
    QObject::connect(m_form.get(), &TMainForm::promptShown, [this] {
        ++m_prompts;
        if (m_loop)
            m_loop->quit();
    });
    const int seen = m_prompts;
    m_form->showFirstTime();
    return waitForPromptAfter(seen, timeoutMs);
}

bool WindowSession::enter(const QString& text, int timeoutMs)
{
    type(text);
    return pressEnter(timeoutMs);
}

void WindowSession::type(const QString& text)
{
    QTest::keyClicks(m_form->OctavePrompt, text);
}

bool WindowSession::pressEnter(int timeoutMs)
{
    const int seen = m_prompts;
    QTest::keyClick(m_form->OctavePrompt, Qt::Key_Return);
    return waitForPromptAfter(seen, timeoutMs);
}

bool WindowSession::restart(int timeoutMs)
{
    const int seen = m_prompts;
    m_form->ActOctaveRestart->trigger();
    return waitForPromptAfter(seen, timeoutMs);
}

bool WindowSession::close()
{
    return m_form->close() && QFileInfo::exists(iniFileName());
}

void WindowSession::destroy()
{
    m_form.reset();
}

std::int64_t WindowSession::outputLines() const
{
    const ConsoleModel& model = m_form->OctavePrompt->model();
    return model.firstLineNumber() + model.outputRow();
}

QByteArray WindowSession::lastOutputLine() const
{
    const ConsoleModel& model = m_form->OctavePrompt->model();
    return QByteArray::fromStdString(model.lineBytes(model.lastShownOutputRow()));
}

QString WindowSession::iniFileName() const
{
    return m_dir.filePath(QStringLiteral("vantrel.ini"));
}

bool WindowSession::waitForPromptAfter(int seen, int timeoutMs)
{
    if (m_prompts > seen)
        return true;
    QEventLoop loop;
    m_loop = &loop;
    m_timeout.start(timeoutMs);
    while (m_prompts <= seen && m_timeout.isActive())
        loop.exec();
    m_timeout.stop();
    m_loop = nullptr;
    return m_prompts > seen;
}
