#include "workspace/CompletionPopup.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

constexpr int kVisibleRows = 12;

QKeyEvent copyOf(const QKeyEvent* key)
{
    return QKeyEvent(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                     key->nativeVirtualKey(), key->nativeModifiers(), key->text(),
                     key->isAutoRepeat(), ushort(key->count()));
}

bool movesInList(const QKeyEvent* key)
{
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    default:
        return false;
    }
}

bool takesOrCloses(const QKeyEvent* key)
{
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

} // namespace

CompletionPopup::CompletionPopup(QWidget* keyTarget)
    : QFrame(newHolder(keyTarget ? keyTarget->window() : nullptr)), m_keyTarget(keyTarget),
      m_holder(parentWidget())
{
    setObjectName(QStringLiteral("CompletionPopup"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    // Laid over the console, it must cover what is under it.
    setAutoFillBackground(true);
    // The keyboard stays with the console, whose keys the list reads while it is open.
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    m_list = new QListWidget(this);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameStyle(QFrame::NoFrame);
    layout->addWidget(m_list);
    connect(m_list, &QListWidget::itemClicked, this, [this] { take(); });
    // A child made before its window is shown would show with it.
    hide();
}

CompletionPopup::~CompletionPopup()
{
    // Not from here: the holder is this widget's parent.
    if (m_holder)
        m_holder->deleteLater();
}

QWidget* CompletionPopup::newHolder(QWidget* host)
{
    if (!host)
        return nullptr;
    auto* holder = new QWidget(host);
    // The list covers it whole: what is under it need not be drawn first.
    holder->setAttribute(Qt::WA_OpaquePaintEvent);
    holder->setAttribute(Qt::WA_NoSystemBackground);
    holder->setGeometry(0, 0, 0, 0);
    holder->show();
    return holder;
}

QWidget* CompletionPopup::holderIn(QWidget* host)
{
    if (!m_holder)
        m_holder = newHolder(host);
    if (m_holder && m_holder->parentWidget() != host) {
        m_holder->setParent(host);
        m_holder->setGeometry(0, 0, 0, 0);
        m_holder->show();
    }
    return m_holder;
}

void CompletionPopup::popup(const QStringList& candidates, const QString& word,
                            const QPoint& globalTopLeft)
{
    // A new list starts at its first candidate; one corrected while open keeps the user's place.
    if (!isVisible())
        m_list->clear();
    m_candidates = candidates;
    fill(word);
    if (m_list->count() == 0) {
        hide();
        return;
    }
    // The console may have moved to another window since the last list.
    QWidget* host = m_keyTarget ? m_keyTarget->window() : nullptr;
    if (host && parentWidget() != holderIn(host))
        setParent(m_holder);
    const QFontMetrics metrics(m_list->font());
    int width = 0;
    for (int i = 0; i < m_list->count() && i < 500; ++i)
        width = std::max(width, metrics.horizontalAdvance(m_list->item(i)->text()));
    if (m_rowHeight == 0)
        m_rowHeight = std::max(m_list->sizeHintForRow(0), metrics.height());
    const int rowHeight = m_rowHeight;
    const int rows = std::min(m_list->count(), kVisibleRows);
    QSize size(std::clamp(width + 32, 120, 480), rows * rowHeight + 4);
    QPoint at = globalTopLeft;
    if (host) {
        at = host->mapFromGlobal(globalTopLeft);
        const QRect area = host->rect();
        // The caret's line, which a list above it must leave free.
        const int line = metrics.height() + 4;
        const int below = area.bottom() + 1 - at.y();
        const int above = at.y() - line - area.top();
        if (size.height() > below) {
            // Above the line when there is no room below it; in a window too low for either, on
            // the side with more room, shortened to it.
            const bool up = size.height() <= above || above > below;
            size.setHeight(std::max(rowHeight + 4, std::min(size.height(), up ? above : below)));
            if (up)
                at.setY(at.y() - line - size.height());
        }
        size = size.boundedTo(area.size());
        at.setX(std::clamp(at.x(), area.left(),
                           std::max(area.left(), area.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), area.top(),
                           std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    if (m_holder) {
        m_holder->setGeometry(QRect(at, size));
        m_holder->raise();
        setGeometry(QRect(QPoint(0, 0), size));
    } else {
        setGeometry(QRect(at, size));
    }
    show();
    // Drawn now rather than after whatever the event loop holds: the list is what the user waits
    // for.
    repaint();
}

void CompletionPopup::prepare()
{
    if (m_keyTarget)
        holderIn(m_keyTarget->window());
    ensurePolished();
    m_list->ensurePolished();
}

void CompletionPopup::setWord(const QString& word)
{
    if (!isVisible())
        return;
    fill(word);
    if (m_list->count() == 0)
        hide();
}

QStringList CompletionPopup::shownCandidates() const
{
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i)
        out << m_list->item(i)->text();
    return out;
}

QString CompletionPopup::currentCandidate() const
{
    const QListWidgetItem* item = m_list->currentItem();
    return item ? item->text() : QString();
}

void CompletionPopup::fill(const QString& word)
{
    const QString keep = currentCandidate();
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    for (const QString& c : m_candidates) {
        if (c.startsWith(word))
            m_list->addItem(c);
    }
    int row = 0;
    if (!keep.isEmpty()) {
        const QList<QListWidgetItem*> found = m_list->findItems(keep, Qt::MatchExactly);
        if (!found.isEmpty())
            row = m_list->row(found.constFirst());
    }
    if (m_list->count() > 0)
        m_list->setCurrentRow(row);
    m_list->setUpdatesEnabled(true);
}

void CompletionPopup::take()
{
    const QString candidate = currentCandidate();
    hide();
    if (!candidate.isEmpty())
        emit chosen(candidate);
}

bool CompletionPopup::keyPressed(QKeyEvent* key)
{
    if (movesInList(key)) {
        QKeyEvent copy = copyOf(key);
        QCoreApplication::sendEvent(m_list, &copy);
        return true;
    }
    if (takesOrCloses(key)) {
        if (key->key() == Qt::Key_Escape)
            hide();
        else
            take();
        return true;
    }
    // Everything else is typing: it belongs to the console, which then tells the new word.
    QKeyEvent copy = copyOf(key);
    m_forwarding = true;
    QCoreApplication::sendEvent(m_keyTarget, &copy);
    m_forwarding = false;
    emit keyForwarded();
    return true;
}

bool CompletionPopup::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the application while the list is open.
    if (!isVisible() || m_forwarding)
        return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // The window's shortcuts must not take the list's keys from it.
        if (watched == m_keyTarget) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (movesInList(key) || takesOrCloses(key)) {
                event->accept();
                return true;
            }
        }
        break;
    case QEvent::KeyPress:
        if (watched == m_keyTarget)
            return keyPressed(static_cast<QKeyEvent*>(event));
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A click elsewhere closes the list and goes on to where it was aimed. Told by where it
        // is: a press the list's frame leaves reaches the window too.
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            if (widget->window() != window() || !rect().contains(mapFromGlobal(at)))
                hide();
        }
        break;
    case QEvent::FocusOut:
    case QEvent::Hide:
        if (watched == m_keyTarget)
            hide();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (watched == window() || watched == m_keyTarget)
            hide();
        break;
    case QEvent::WindowDeactivate:
        if (watched == window())
            hide();
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

void CompletionPopup::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_rowHeight = 0;
    QFrame::changeEvent(event);
}

void CompletionPopup::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    if (!std::exchange(m_watching, true))
        qApp->installEventFilter(this);
}

void CompletionPopup::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    if (std::exchange(m_watching, false))
        qApp->removeEventFilter(this);
    // Out of the way of the clicks on what was under it.
    if (m_holder)
        m_holder->resize(0, 0);
    emit closed();
}
