#include "workspace/CompletionPopup.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int kVisibleRows = 12;

} // namespace

CompletionPopup::CompletionPopup(QWidget* keyTarget)
    : QFrame(keyTarget, Qt::Popup), m_keyTarget(keyTarget)
{
    setObjectName(QStringLiteral("CompletionPopup"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setAttribute(Qt::WA_WindowPropagation);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    m_list = new QListWidget(this);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameStyle(QFrame::NoFrame);
    layout->addWidget(m_list);
    m_list->installEventFilter(this);
    setFocusProxy(m_list);
    connect(m_list, &QListWidget::itemClicked, this, [this] { take(); });
}

void CompletionPopup::popup(const QStringList& candidates, const QString& word,
                            const QPoint& globalTopLeft)
{
    m_candidates = candidates;
    fill(word);
    if (m_list->count() == 0)
        return;
    const QFontMetrics metrics(m_list->font());
    int width = 0;
    for (int i = 0; i < m_list->count() && i < 500; ++i)
        width = std::max(width, metrics.horizontalAdvance(m_list->item(i)->text()));
    const int rowHeight = std::max(m_list->sizeHintForRow(0), metrics.height());
    const int rows = std::min(m_list->count(), kVisibleRows);
    QSize size(std::clamp(width + 32, 120, 480), rows * rowHeight + 4);
    QPoint at = globalTopLeft;
    if (QScreen* screen = QGuiApplication::screenAt(globalTopLeft)) {
        const QRect area = screen->availableGeometry();
        // Above the line when there is no room below it.
        if (at.y() + size.height() > area.bottom())
            at.setY(std::max(area.top(), at.y() - size.height() - metrics.height() - 4));
        at.setX(
            std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
    }
    setGeometry(QRect(at, size));
    show();
    m_list->setFocus(Qt::PopupFocusReason);
}

void CompletionPopup::prepare()
{
    if (testAttribute(Qt::WA_WState_Created))
        return;
    ensurePolished();
    m_list->ensurePolished();
    create();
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

bool CompletionPopup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_list || event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
            break;
        return false; // the list moves
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        take();
        return true;
    case Qt::Key_Escape:
        hide();
        return true;
    default:
        break;
    }
    // Everything else is typing: it belongs to the console, which then tells the new word.
    if (m_keyTarget) {
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                       ushort(key->count()));
        QCoreApplication::sendEvent(m_keyTarget, &copy);
    }
    emit keyForwarded();
    return true;
}

void CompletionPopup::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    emit closed();
}
