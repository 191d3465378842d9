/*
 * Feeds a text view from two sources: HTML pages made by the program and kept in a hash, and files
 * of the open manual. Links and setSource() pass through doSetSource(), which turns name links
 * into a signal, hands web links to the desktop and lets the rest load through loadResource(). The
 * anchor a page was opened at is scrolled to again after each resize until the user scrolls by
 * wheel, key or scroll bar.
 */
#include "help/HelpBrowser.h"

#include "help/DocTopic.h"
#include "help/OctaveManual.h"

#include <QDesktopServices>
#include <QScrollBar>

namespace {

constexpr char kPagePrefix[] = "page/";

} // namespace

HelpBrowser::HelpBrowser(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(true);
    setOpenExternalLinks(false);
    // A drag or click on the scroll bar is the user's own scrolling too.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { m_heldAnchor.clear(); });
}

void HelpBrowser::showPage(const QString& html)
{
    const QString path = QLatin1String(kPagePrefix) + QString::number(++m_pageCount);
    // Stored before setSource(), which asks loadResource() for this path at once. The first page
    // is page/1, the next page/2, so no page replaces an earlier one.
    m_pages.insert(path, html);
    QUrl url;
    url.setScheme(QLatin1String(doc_topic::kScheme));
    url.setPath(path);
    setSource(url, QTextDocument::HtmlResource);
}

QVariant HelpBrowser::loadResource(int type, const QUrl& name)
{
    if (name.scheme() == QLatin1String(doc_topic::kScheme))
        return m_pages.value(name.path());
    if (m_manual && m_manual->isManualUrl(name)) {
        // The anchor names a place in the page, not a file, so the engine is asked without it.
        QUrl file = name;
        file.setFragment(QString());
        const QByteArray bytes = m_manual->fileData(file);
        if (type == QTextDocument::HtmlResource)
            return doc_topic::withoutCopyAnchors(QString::fromUtf8(bytes));
        return bytes;
    }
    // Nothing from outside: no file of the disk, no network.
    return {};
}

void HelpBrowser::doSetSource(const QUrl& name, QTextDocument::ResourceType type)
{
    // A path such as "sin" is a name and leaves the shown page alone; "page/3" goes on to be
    // loaded.
    if (name.scheme() == QLatin1String(doc_topic::kScheme) &&
        !name.path().startsWith(QLatin1String(kPagePrefix))) {
        emit topicRequested(name.path());
        return;
    }
    if (name.scheme() == QLatin1String("http") || name.scheme() == QLatin1String("https") ||
        name.scheme() == QLatin1String("mailto")) {
        QDesktopServices::openUrl(name);
        return;
    }
    QTextBrowser::doSetSource(name, type);
    m_heldAnchor = name.fragment();
}

void HelpBrowser::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    if (!m_heldAnchor.isEmpty())
        scrollToAnchor(m_heldAnchor);
}

void HelpBrowser::wheelEvent(QWheelEvent* event)
{
    m_heldAnchor.clear();
    QTextBrowser::wheelEvent(event);
}

void HelpBrowser::keyPressEvent(QKeyEvent* event)
{
    m_heldAnchor.clear();
    QTextBrowser::keyPressEvent(event);
}
