/*
 * Drives a real main window and times its prompts by counting the ones that have been painted. The
 * window's promptShown signal stamps the announcement and arms onPainted; the first console paint
 * that shows the prompt's line then stamps the second time, raises m_prompts and ends the waiting
 * loop. Each action reads m_prompts before it acts and passes that to waitForPromptAfter, so a
 * prompt painted during the action itself is not missed.
 */
#include "WindowSession.h"
#include "Components.h"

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
    m_clock.start();
    m_timeout.setSingleShot(true);
    QObject::connect(&m_timeout, &QTimer::timeout, [this] {
        if (m_loop)
            m_loop->quit();
    });
}

WindowSession::~WindowSession()
{
    // The form goes first, while the members its callbacks use, such as m_timeout and the clock,
    // still exist.
    destroy();
}

bool WindowSession::open(int timeoutMs)
{
    // Only the form is replaced: the temporary folder stays, so a second open finds the settings
    // the first one left.
    destroy();
    TMainForm::Options options;
    options.dialogs = &m_dialogs;
    options.iniFileName = m_dir.filePath(QStringLiteral("vantrel.ini"));
    options.octaveCandidates = {m_octave};
    m_form = std::make_unique<TMainForm>(options);
    QObject::connect(m_form.get(), &TMainForm::promptShown, [this] {
        m_shownAt = now();
        m_awaitingPaint = true;
    });
    QObject::connect(m_form->console(), &TCmdBox::painted,
                     [this](const QRect& rect) { onPainted(rect); });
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
    QTest::keyClicks(m_form->console(), text);
}

bool WindowSession::pressEnter(int timeoutMs)
{
    const int seen = m_prompts;
    QTest::keyClick(m_form->console(), Qt::Key_Return);
    return waitForPromptAfter(seen, timeoutMs);
}

bool WindowSession::restart(int timeoutMs)
{
    const int seen = m_prompts;
    component<QAction>(m_form, "ActOctaveRestart")->trigger();
    return waitForPromptAfter(seen, timeoutMs);
}

bool WindowSession::close()
{
    // The file is looked for only when the window accepted the close; the form object stays until
    // destroy.
    return m_form->close() && QFileInfo::exists(iniFileName());
}

void WindowSession::destroy()
{
    m_form.reset();
}

std::int64_t WindowSession::outputLines() const
{
    const ConsoleModel& model = m_form->console()->model();
    // Callers compare two readings: 1000 + 50 before and 1200 + 50 after mean 200 new lines, even
    // if the row is the same.
    return model.firstLineNumber() + model.outputRow();
}

QByteArray WindowSession::lastOutputLine() const
{
    const ConsoleModel& model = m_form->console()->model();
    return QByteArray::fromStdString(model.lineBytes(model.lastShownOutputRow()));
}

QString WindowSession::iniFileName() const
{
    return m_dir.filePath(QStringLiteral("vantrel.ini"));
}

void WindowSession::onPainted(const QRect& rect)
{
    // The frame must show the prompt's line: a caret blink repaints the caret alone, and a paint
    // of other rows leaves the prompt as it was.
    if (!m_awaitingPaint || !m_form->console()->IsInputOpen())
        return;
    const QRect caret =
        static_cast<QWidget*>(m_form->console())->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // Without a caret rectangle the height decides. Otherwise the paint must cover the caret and
    // be more than 2 pixels wider than it: CaretWidth + 2 still passes for a blink, CaretWidth + 3
    // does not.
    const bool showsPrompt = caret.isEmpty()
                                 ? rect.height() > TCmdBox::CaretHeight + 2
                                 : rect.contains(caret) && rect.width() > TCmdBox::CaretWidth + 2;
    if (!showsPrompt)
        return;
    m_paintedAt = now();
    // Disarmed here, so later paints of the same prompt neither count again nor move its time.
    m_awaitingPaint = false;
    ++m_prompts;
    if (m_loop)
        m_loop->quit();
}

bool WindowSession::waitForPromptAfter(int seen, int timeoutMs)
{
    if (m_prompts > seen)
        return true;
    QEventLoop loop;
    m_loop = &loop;
    m_timeout.start(timeoutMs);
    // Runs the loop again if it ends with neither a new prompt nor the timeout.
    while (m_prompts <= seen && m_timeout.isActive())
        loop.exec();
    m_timeout.stop();
    // The loop is a local, so the pointer must be cleared before the paint and timeout handlers
    // can run again.
    m_loop = nullptr;
    return m_prompts > seen;
}
