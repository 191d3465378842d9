/*
 * Builds the find bar as a child of the console and hands each search to the console's FindText.
 * The shortcut leads to open, which fills, places and focuses the field; from there the buttons
 * and the keys caught in eventFilter lead to find or close. One event filter serves two objects:
 * the field for its keys and the console for its size.
 */
#include "console/ConsoleFindBar.h"

#include "console/TCmdBox.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>

ConsoleFindBar::ConsoleFindBar(TCmdBox* console) : QWidget(console), m_console(console)
{
    setObjectName(QStringLiteral("ConsoleFindBar"));
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("EDConsoleFind"));
    m_field->setPlaceholderText(QStringLiteral("Find in the output"));
    m_field->setClearButtonEnabled(true);
    m_field->setMinimumWidth(160);
    m_field->installEventFilter(this);
    m_status = new QLabel(this);
    // Each button joins the layout as it is made, so the order of the calls is the order on the
    // screen. The field and the status label are added before the first call to stand on the left.
    auto button = [this, row](const char* name, const QString& text, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        row->addWidget(b);
        return b;
    };
    row->addWidget(m_field);
    row->addWidget(m_status);
    connect(button("TBConsoleFindPrevious", QStringLiteral("\u25b2"),
                   QStringLiteral("Previous match (Shift+Enter)")),
            &QToolButton::clicked, this, [this] { find(true); });
    connect(
        button("TBConsoleFindNext", QStringLiteral("\u25bc"), QStringLiteral("Next match (Enter)")),
        &QToolButton::clicked, this, [this] { find(false); });
    connect(button("TBConsoleFindClose", QStringLiteral("\u2715"), QStringLiteral("Close (Esc)")),
            &QToolButton::clicked, this, [this] { close(); });
    // textEdited comes only from the user's typing, not from setText, so open clears the status
    // itself.
    connect(m_field, &QLineEdit::textEdited, this, [this] { m_status->clear(); });
    console->installEventFilter(this);
    // Hidden explicitly, so that showing the console does not show the bar with it.
    hide();

    auto* shortcut = new QShortcut(QKeySequence::Find, console);
    shortcut->setObjectName(QStringLiteral("ConsoleFindShortcut"));
    // Works while the focus is in the console or in a child such as this bar's field, and leaves
    // the key alone elsewhere in the window.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &ConsoleFindBar::open);
}

void ConsoleFindBar::open()
{
    const std::string selected = m_console->model().selectedBytes();
    // The field holds one line, so a selection across lines, or none, leaves the previous search
    // text in place.
    if (!selected.empty() && selected.find('\n') == std::string::npos)
        m_field->setText(QString::fromStdString(selected));
    m_status->clear();
    show();
    place();
    raise();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

bool ConsoleFindBar::find(bool backward)
{
    // Nothing to search for: the status stays as it is and the console is not asked.
    if (m_field->text().isEmpty())
        return false;
    const bool found = m_console->FindText(m_field->text(), backward);
    m_status->setText(found ? QString() : QStringLiteral("not found"));
    return found;
}

void ConsoleFindBar::close()
{
    // Only hides the bar, so the search text is still there at the next open.
    hide();
    m_console->setFocus(Qt::OtherFocusReason);
}

void ConsoleFindBar::place()
{
    adjustSize();
    const QRect area = m_console->viewport()->geometry();
    // The viewport's geometry is in the console's coordinates, as is the position of this child.
    // With a right edge of 799 and a bar 300 wide, x is 495; a console narrower than the bar gives
    // 0.
    move(std::max(0, area.right() - width() - 4), area.top() + 2);
}

bool ConsoleFindBar::eventFilter(QObject* watched, QEvent* event)
{
    // A hidden bar need not follow, since open places it anyway. The event is passed on, so the
    // console still handles its resize.
    if (watched == m_console && event->type() == QEvent::Resize && isVisible())
        place();
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            find(key->modifiers() & Qt::ShiftModifier);
            // Consumes the key, so that neither the field nor the console acts on it as well.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
