#pragma once

#include "bridge/OctaveProcess.h"
#include "Components.h"
#include "console/TCmdBox.h"
#include "editor/EditServer.h"
#include "FakeDialogs.h"
#include "launch/LaunchHandoff.h"
#include "mainform/FormMain.h"
#include "workspace/WorkspacePane.h"

#include <memory>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// A small program for Octave to run in place of a real one (an editor, a false Octave).
inline bool writeScript(const QString& path, const QByteArray& body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(body) != body.size())
        return false;
    f.close();
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A window driven like a person would, against the real Octave, with its settings in a temp dir.
struct WindowHarness {
    QTemporaryDir dir;
    FakeDialogs dialogs;
    std::unique_ptr<TMainForm> form;
    // How long the window's start waits for a greeting; 0 keeps the window's own.
    int bannerTimeoutMs = 0;

    QString iniPath() const { return dir.filePath(QStringLiteral("vantrel.ini")); }
    // The settings file as it is on disk; empty when there is none.
    QByteArray iniText() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QString octave() { return QStandardPaths::findExecutable(QStringLiteral("octave-cli")); }

    // Opens the window with an optional settings text; returns once Octave's first prompt shows.
    bool open(const QByteArray& ini = {}, bool waitForPrompt = true)
    {
        if (!ini.isEmpty()) {
            QFile f(iniPath());
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write(ini);
        }
        TMainForm::Options options;
        options.dialogs = &dialogs;
        options.iniFileName = iniPath();
        options.octaveCandidates = {octave()};
        form = std::make_unique<TMainForm>(options);
        if (bannerTimeoutMs > 0)
            form->session()->setBannerTimeout(bannerTimeoutMs);
        QSignalSpy prompt(form.get(), &TMainForm::promptShown);
        form->showFirstTime();
        if (!waitForPrompt)
            return true;
        return prompt.count() > 0 || prompt.wait(20000);
    }

    // Octave as the program's first stage launches it on Linux, from the settings file, for the
    // window whose `edit` socket is editServer: told across the exec (written and read back)
    // and adopted. Null when nothing was launched; pid is the child's.
    static std::shared_ptr<PrelaunchedOctave> handOver(const QString& iniFile,
                                                       const QString& editServer, qint64* pid)
    {
        const std::optional<LaunchHandoff> launched =
            launch_handoff::launch(iniFile, QCoreApplication::applicationFilePath(), editServer);
        if (!launched)
            return nullptr;
        *pid = launched->child.pid;
        const std::optional<LaunchHandoff> told = LaunchHandoff::decode(launched->encode());
        return told ? launch_handoff::adopt(*told) : nullptr;
    }

    // Opens the window as the program does with an Octave that its first stage handed over.
    bool openHandedOver(const QByteArray& ini)
    {
        QFile f(iniPath());
        if (!f.open(QIODevice::WriteOnly) || f.write(ini) != ini.size())
            return false;
        f.close();
        auto* server = new EditServer;
        server->reserveName();
        qint64 pid = 0;
        TMainForm::Options options;
        options.dialogs = &dialogs;
        options.iniFileName = iniPath();
        options.octaveCandidates = {octave()};
        options.prelaunched = handOver(iniPath(), server->serverName(), &pid);
        options.editServer = server;
        if (!options.prelaunched || !server->listen())
            return false;
        form = std::make_unique<TMainForm>(options);
        options.prelaunched.reset();
        QSignalSpy prompt(form.get(), &TMainForm::promptShown);
        form->showFirstTime();
        return (prompt.count() > 0 || prompt.wait(20000)) && form->octaveProcess()->pid() == pid;
    }

    TCmdBox* console() const { return form->console(); }
    TPromptState state() const { return form->octaveAttr().PromptState; }

    // Types a line into the console and presses Enter, then waits for the next prompt (and the
    // Workspace pane's listing that goes right after it, which a person never types into).
    bool type(const QString& text, bool waitForPrompt = true, int timeoutMs = 20000)
    {
        QSignalSpy prompt(form.get(), &TMainForm::promptShown);
        QTest::keyClicks(console(), text);
        QTest::keyClick(console(), Qt::Key_Return);
        return !waitForPrompt ||
               ((prompt.count() > 0 || prompt.wait(timeoutMs)) && listingDone(timeoutMs));
    }

    bool waitForPrompt(int timeoutMs = 20000)
    {
        QSignalSpy prompt(form.get(), &TMainForm::promptShown);
        return prompt.wait(timeoutMs) && listingDone(timeoutMs);
    }

    bool listingDone(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([this] { return !form->workspacePane()->isListing(); }, timeoutMs);
    }

    // The console's output rows as text, up to the last one used.
    QStringList lines() const
    {
        const ConsoleModel& m = console()->model();
        QStringList out;
        for (int row = 0; row <= m.lastUsedRow() && row < m.lineCount(); ++row)
            out << QString::fromStdString(m.lineBytes(row));
        return out;
    }

    QString text() const { return lines().join(QLatin1Char('\n')); }

    // The colour of the first cell of the first row that starts with the given text.
    std::optional<ConsoleColour> colourOf(const QString& start) const
    {
        const ConsoleModel& m = console()->model();
        for (int row = 0; row <= m.lastUsedRow() && row < m.lineCount(); ++row) {
            if (QString::fromStdString(m.lineBytes(row)).startsWith(start) && m.line(row).size())
                return m.line(row)[0].fg();
        }
        return std::nullopt;
    }
};
