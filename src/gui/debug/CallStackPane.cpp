/*
 * Shows the frames of a stopped Octave program in a two-column tree and turns a click on a row
 * into the line that moves the debugger there. A sent line marks the stack stale; on the next
 * entry into Debugging a zero timer runs sendQuery(), and a good answer clears the mark and goes
 * to show(). resume() is the other way in, for a question that had to wait. moveTo() acts only on
 * a stack that is not stale, and relies on show() giving each frame the row of its index.
 */
#include "debug/CallStackPane.h"

#include "session/OctaveSession.h"
#include "widgets/PaneHeader.h"

#include <QDir>
#include <QHeaderView>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Asked for at once after a stop, before the listing: the frames are what the eye goes to.
constexpr int kStackTimeoutMs = 3000;
// Room for a few frames; more scroll.
constexpr int kVisibleRows = 4;

// Unscoped, so that the values pass as Qt's int column numbers; their order is that of the header
// labels.
enum Column { FunctionColumn, LineColumn };

} // namespace

CallStackPane::CallStackPane(OctaveSession* session, QWidget* column)
    : QObject(column), m_session(session)
{
    m_header =
        pane_header::make(QStringLiteral("HCCallStack"), QStringLiteral("Call stack"), column);
    m_list = new QTreeWidget(column);
    m_list->setObjectName(QStringLiteral("LVCallStack"));
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({QStringLiteral("Function"), QStringLiteral("Line")});
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setAllColumnsShowFocus(true);
    m_list->setTextElideMode(Qt::ElideLeft);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(FunctionColumn, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(LineColumn, QHeaderView::ResizeToContents);
    m_list->header()->setSectionsMovable(false);
    // In a short window it gives way down to two frames, as the Workspace gives way.
    const int row = m_list->fontMetrics().height() + 4;
    const int chrome = m_list->header()->sizeHint().height() + 4;
    // With a font height of 16 a row counts as 20, so the list takes between 40 and 80 pixels
    // besides its header.
    m_list->setMaximumHeight(chrome + kVisibleRows * row);
    m_list->setMinimumHeight(chrome + 2 * row);
    m_header->setVisible(false);
    m_list->setVisible(false);

    connect(m_list, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { moveTo(m_list->indexOfTopLevelItem(item)); });
    // Enter on a row activates it without a click, so the keyboard needs a connection of its own.
    connect(m_list, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { moveTo(m_list->indexOfTopLevelItem(item)); });
    connect(m_session, &OctaveSession::lineSent, this, [this] { m_stale = true; });
    connect(m_session, &OctaveSession::debugStopChanged, this, &CallStackPane::debugChanged);
    connect(m_session, &OctaveSession::stateChanged, this,
            [this](OctaveSession::State state, OctaveSession::State previous) {
                // Once the session has taken in the stop, and unless a line typed ahead goes
                // out at this prompt.
                if (state == OctaveSession::State::Debugging && previous != state && m_stale)
                    m_refresh.start();
            });
    // The zero interval lets the other receivers of stateChanged finish first, and several starts
    // before it fires end in one query.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(0);
    connect(&m_refresh, &QTimer::timeout, this, [this] { sendQuery(); });
}

void CallStackPane::install(QVBoxLayout* column)
{
    column->addWidget(m_header);
    column->addWidget(m_list);
}

bool CallStackPane::isPaneVisible() const
{
    // isHidden() tells whether the list itself was hidden, so the answer does not depend on the
    // window being on screen.
    return !m_list->isHidden();
}

void CallStackPane::debugChanged()
{
    const bool debugging = m_session->isDebugging();
    m_header->setVisible(debugging);
    m_list->setVisible(debugging);
    if (!debugging) {
        m_stale = true;
        show({});
    }
}

void CallStackPane::resume()
{
    if (m_stale && m_session->state() == OctaveSession::State::Debugging)
        sendQuery();
}

bool CallStackPane::sendQuery()
{
    // False leaves m_stale as it was, so that resume() or the next stop can ask again. Queued
    // lines hold the question back, since they may move the program on.
    if (m_asking || (m_otherQueryBusy && m_otherQueryBusy()) ||
        m_session->state() != OctaveSession::State::Debugging || m_session->queuedCount() > 0)
        return false;
    const bool sent = m_session->query(
        call_stack::query(),
        [this](const QByteArray& text, bool ok) {
            m_asking = false;
            // A failed answer leaves the old rows up but still stale, and moveTo() refuses to act
            // on them.
            if (ok) {
                m_stale = false;
                // Not one whole answer (the helper is not on Octave's path): no frames rather
                // than wrong ones.
                show(call_stack::parse(text).value_or(CallStack{}));
            }
        },
        kStackTimeoutMs);
    m_asking = sent;
    return sent;
}

void CallStackPane::show(const CallStack& stack)
{
    // An unchanged stack keeps its rows and the list's scroll position.
    if (stack == m_stack && m_list->topLevelItemCount() > 0)
        return;
    m_stack = stack;
    m_list->clear();
    if (stack.frames.isEmpty())
        return;
    const QIcon here = m_list->style()->standardIcon(QStyle::SP_ArrowRight);
    QList<QTreeWidgetItem*> items;
    for (const CallFrame& frame : stack.frames) {
        auto* item = new QTreeWidgetItem(
            {call_stack::title(frame), frame.line > 0 ? QString::number(frame.line) : QString()});
        item->setToolTip(FunctionColumn,
                         QDir::toNativeSeparators(frame.file) + u':' + QString::number(frame.line));
        item->setTextAlignment(LineColumn, Qt::AlignRight | Qt::AlignVCenter);
        items << item;
    }
    // Goes last, so its row equals frames.size(): with three frames, rows 0 to 2 are frames and
    // row 3 is the top level.
    auto* top = new QTreeWidgetItem({QStringLiteral("top level"), QString()});
    top->setToolTip(FunctionColumn, QStringLiteral("The workspace of Octave's prompt"));
    items << top;
    // value() gives null for an index outside the list; then no row is marked.
    QTreeWidgetItem* current = items.value(stack.current);
    if (current) {
        QFont bold = m_list->font();
        bold.setBold(true);
        current->setIcon(FunctionColumn, here);
        current->setFont(FunctionColumn, bold);
        current->setFont(LineColumn, bold);
    }
    m_list->addTopLevelItems(items);
    if (current) {
        m_list->setCurrentItem(current);
        m_list->scrollToItem(current);
    }
}

void CallStackPane::moveTo(int row)
{
    // Only from `debug>`, with what it shows still true: the frame numbers count from there.
    if (row < 0 || row > m_stack.frames.size() || m_stale || !m_enterLine ||
        m_session->state() != OctaveSession::State::Debugging) {
        // The click has already moved the highlight; this puts it back on the frame last listed as
        // current.
        if (QTreeWidgetItem* current = m_list->topLevelItem(m_stack.current))
            m_list->setCurrentItem(current);
        return;
    }
    const QByteArray line = call_stack::moveCommand(m_stack.current, row);
    if (!line.isEmpty())
        m_enterLine(line);
}

void CallStackPane::setColumnWidth(int width)
{
    pane_header::setColumnWidth(m_header, width);
}

QList<QWidget*> CallStackPane::focusChain() const
{
    return {m_list};
}
