// What the settings file keeps of the window, and the two Octave values beside it.
#include "app/ProgramPath.h"
#include "console/TCmdBox.h"
#include "files/FilesPane.h"
#include "FormMain.h"
#include "history/HistoryModel.h"
#include "history/HistoryPane.h"
#include "launch/StartFolder.h"
#include "session/LaunchPolicy.h"
#include "settings/TIniPropStorage.h"
#include "settings/WindowPlacement.h"
#include "widgets/Dialogs.h"
#include "widgets/TDirectoryEdit.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {

const QString kSessionProperties = QStringLiteral(
    "FLBBrowser.Height;Height;LBHistory.Height;Left;PanelWork.Width;Top;Width;WindowState;"
    "LBHistory.Items");

bool isExistingDir(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

QString TMainForm::firstStartDirectory(const QString& stored)
{
    return isExistingDir(stored) ? stored : start_folder::fallback(program_path::path());
}

void TMainForm::setupSessionProperties()
{
    using Kind = SessionPropertyBinding::Kind;
    auto integer = [](const QString& component, const QString& property, std::function<int()> get,
                      std::function<void(int)> set) {
        SessionPropertyBinding b;
        b.componentName = component;
        b.propertyName = property;
        b.kind = Kind::Integer;
        b.getInteger = std::move(get);
        b.setInteger = std::move(set);
        return b;
    };
    // The window's size and place as they are when not maximized, so a maximized window comes
    // back maximized over its old normal place.
    auto normal = [this] {
        return isMaximized() || isMinimized() ? normalGeometry() : QRect(pos(), size());
    };

    auto resolve = [=, this](const QString& component,
                             const QString& property) -> std::optional<SessionPropertyBinding> {
        const auto is = [](const QString& a, const char* b) {
            return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
        };
        const QString form = objectName();
        if (is(component, "MainForm")) {
            if (is(property, "Height"))
                return integer(
                    form, QStringLiteral("Height"), [=] { return normal().height(); },
                    [this](int v) { resize(width(), v); });
            if (is(property, "Width"))
                return integer(
                    form, QStringLiteral("Width"), [=] { return normal().width(); },
                    [this](int v) { resize(v, height()); });
            if (is(property, "Left"))
                return integer(
                    form, QStringLiteral("Left"), [=] { return normal().x(); },
                    [this](int v) { move(v, y()); });
            if (is(property, "Top"))
                return integer(
                    form, QStringLiteral("Top"), [=] { return normal().y(); },
                    [this](int v) { move(x(), v); });
            if (is(property, "WindowState")) {
                SessionPropertyBinding b;
                b.componentName = form;
                b.propertyName = QStringLiteral("WindowState");
                b.kind = Kind::WindowState;
                b.getWindowState = [this] {
                    if (isMaximized())
                        return QStringLiteral("wsMaximized");
                    if (isMinimized())
                        return QStringLiteral("wsMinimized");
                    return QStringLiteral("wsNormal");
                };
                b.setWindowState = [this](const QString& v) {
                    if (v == QLatin1String("wsMaximized"))
                        m_restoredState = Qt::WindowMaximized;
                    else if (v == QLatin1String("wsMinimized"))
                        m_restoredState = Qt::WindowMinimized;
                    else
                        m_restoredState = Qt::WindowNoState;
                };
                return b;
            }
            return std::nullopt;
        }
        if (is(component, "FLBBrowser") && is(property, "Height"))
            return integer(
                QStringLiteral("FLBBrowser"), QStringLiteral("Height"),
                [this] { return m_filesPane->listHeight(); },
                [this](int v) { m_filesPane->setListHeight(v); });
        if (is(component, "PanelWork") && is(property, "Width"))
            return integer(
                PanelWork->objectName(), QStringLiteral("Width"),
                [this] { return PanelWork->width(); },
                [this](int v) { PanelWork->setFixedWidth(std::max(v, 30)); });
        if (is(component, "LBHistory")) {
            if (is(property, "Height"))
                // The list reaches to the bottom of the pane, so its height follows from the rest.
                return integer(
                    QStringLiteral("LBHistory"), QStringLiteral("Height"),
                    [this] { return m_historyPane->listHeight(); }, [](int) {});
            if (is(property, "Items")) {
                SessionPropertyBinding b;
                b.componentName = QStringLiteral("LBHistory");
                b.propertyName = QStringLiteral("Items");
                b.kind = Kind::List;
                b.getList = [this]() -> const HistoryEntries& {
                    flushHistory();
                    return m_history->list();
                };
                b.setList = [this](HistoryEntries&& items) {
                    m_history->loadOlder(std::move(items));
                };
                return b;
            }
        }
        return std::nullopt;
    };
    VantrelIniPropStorage->setSessionProperties(kSessionProperties, objectName(), resolve);
    // A long history is read on a thread of its own and listed once the prompt shows, so that
    // it never holds up the start; whatever goes out meanwhile stays after it.
    VantrelIniPropStorage->setOnListsReady([this] {
        QMetaObject::invokeMethod(
            this, [this] { showStoredHistory(false); }, Qt::QueuedConnection);
    });
    connect(this, &TMainForm::promptShown, this, [this] {
        if (!m_historyAwaitsPrompt)
            return;
        m_historyAwaitsPrompt = false;
        // After the prompt's own frame.
        QTimer::singleShot(0, this, [this] { showStoredHistory(true); });
    });
    VantrelIniPropStorage->setOnRestoreProperties(
        [this] { VantrelIniPropStorageRestoreProperties(); });
    VantrelIniPropStorage->setOnSaveProperties([this] { VantrelIniPropStorageSaveProperties(); });
}

void TMainForm::showStoredHistory(bool now)
{
    if (!VantrelIniPropStorage->listsPending())
        return;
    if (now || m_attr.PromptState != psBusy) {
        VantrelIniPropStorage->finishLists();
        return;
    }
    m_historyAwaitsPrompt = true;
    // An Octave that never shows its prompt does not keep the list away for long.
    QTimer::singleShot(3000, this, [this] { showStoredHistory(true); });
}

void TMainForm::VantrelIniPropStorageRestoreProperties()
{
    // The layout values are all applied by now; the window is not visible yet, so a size from
    // the file that no screen could hold is never drawn.
    QList<QRect> areas;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens)
        areas.append(screen->availableGeometry());
    const QRect stored(pos(), size());
    const QRect fitted = window_placement::fitOnScreens(
        stored, areas, screens.indexOf(QGuiApplication::primaryScreen()),
        minimumSizeHint().expandedTo(minimumSize()));
    if (fitted != stored) {
        resize(fitted.size());
        move(fitted.topLeft());
    }

    auto& store = *VantrelIniPropStorage;
    store.setIniSection(QStringLiteral("Octave"));
    m_attr.ExePath = store.ReadStoreString(QStringLiteral("ExePath"), QString());
    m_attr.LastDir = firstStartDirectory(store.ReadStoreString(QStringLiteral("LastDir"), {}));
    store.setIniSection(QStringLiteral("GUI"));

    DECurrentDir->setDirectory(m_attr.LastDir);
    m_filesPane->setDirectory(m_attr.LastDir);
    m_attr.PromptState = psBusy;

    // Octave is launched now and checked once the window shows, so that it starts while the rest
    // of the window (a long history) is filled in.
    m_launch->launchFirst(m_attr.ExePath, m_attr.LastDir);
}

void TMainForm::VantrelIniPropStorageSaveProperties()
{
    auto& store = *VantrelIniPropStorage;
    store.setIniSection(QStringLiteral("Octave"));
    store.WriteStoreString(QStringLiteral("ExePath"), m_attr.ExePath);
    store.WriteStoreString(QStringLiteral("LastDir"), GetOctaveDir());
    store.setIniSection(QStringLiteral("GUI"));
}

void TMainForm::closeForSignal()
{
    // A logout or a kill asks nobody: no question box, and a busy Octave does not hold it up
    // (GetOctaveDir never waits for a busy Octave).
    if (!m_closeAccepted) {
        m_closeAccepted = true;
        QString error;
        if (!VantrelIniPropStorage->SaveSettings(&error))
            qWarning("%s", qPrintable(error));
    }
    FormDestroy();
    // exit(), not quit(): quit() does nothing before the main loop runs, and a signal during the
    // start arrives in a dialog's loop; exit() ends every loop there is.
    QCoreApplication::exit(0);
}
