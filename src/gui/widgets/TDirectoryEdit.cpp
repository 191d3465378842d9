#include "TDirectoryEdit.h"

#include "Dialogs.h"
#include "TFileListBox.h"

#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QToolButton>

namespace {

constexpr char16_t CarriageReturn = 13;

} // namespace

// The text part: hands every typed character to the box before editing with it. Overriding the
// handler (rather than filtering events) also catches the keys the completer's popup forwards.
class TDirectoryEdit::LineEdit final : public QLineEdit {
public:
    explicit LineEdit(TDirectoryEdit* owner) : QLineEdit(owner), m_owner(owner) {}

    Qt::FocusReason lastFocusReason() const { return m_lastFocusReason; }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        const QString original = enter ? QString(QChar(CarriageReturn)) : event->text();
        if (original.isEmpty()) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        QString text = original;
        QPointer<LineEdit> self(this);
        m_owner->filterKey(text);
        if (!self)
            return;
        if (text == original) {
            QLineEdit::keyPressEvent(event);
        } else if (text.isEmpty()) {
            event->accept();
        } else {
            const bool nowEnter = text == QString(QChar(CarriageReturn));
            QKeyEvent replaced(QEvent::KeyPress, nowEnter ? Qt::Key_Return : Qt::Key_unknown,
                               event->modifiers(), text);
            QLineEdit::keyPressEvent(&replaced);
            event->setAccepted(replaced.isAccepted());
        }
    }

    void focusInEvent(QFocusEvent* event) override
    {
        m_lastFocusReason = event->reason();
        QLineEdit::focusInEvent(event);
    }

private:
    TDirectoryEdit* m_owner;
    Qt::FocusReason m_lastFocusReason = Qt::OtherFocusReason;
};

TDirectoryEdit::TDirectoryEdit(QWidget* parent) : QWidget(parent)
{
    m_edit = new LineEdit(this);
    m_button = new QToolButton(this);
    m_button->setText(QStringLiteral("..."));
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    if (!folderIcon.isNull())
        m_button->setIcon(folderIcon);
    m_button->setFixedWidth(ButtonWidth);
    // Like a speed button: clicking it must not pull the focus out of the text.
    m_button->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(m_edit);
    setFocusPolicy(m_edit->focusPolicy());

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    m_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_button->setMinimumHeight(m_edit->sizeHint().height());

    m_completionModel = new QFileSystemModel(this);
    m_completionModel->setRootPath(QString());
    setShowHidden(m_showHidden);
    m_completer = new QCompleter(m_completionModel, this);
    m_completer->setCaseSensitivity(TFileListBox::fileNameCase());
    m_edit->setCompleter(m_completer);

    // The completer only asks for the folders it walks through while keys come slowly; a pasted
    // or quickly typed path would find nothing. Reading the folder named so far makes the
    // completer look again once the folder is known.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!QDir::isAbsolutePath(text))
            return;
        const QModelIndex folder = m_completionModel->index(QFileInfo(text).path());
        if (folder.isValid() && m_completionModel->canFetchMore(folder))
            m_completionModel->fetchMore(folder);
    });
    connect(m_button, &QToolButton::clicked, this, &TDirectoryEdit::browse);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { focusMoved(now); });
}

TDirectoryEdit::~TDirectoryEdit() = default;

QString TDirectoryEdit::Directory() const
{
    return m_edit->text();
}

void TDirectoryEdit::setDirectory(const QString& directory)
{
    if (m_edit->text() != directory)
        m_edit->setText(directory);
}

QString TDirectoryEdit::Hint() const
{
    return toolTip();
}

void TDirectoryEdit::setHint(const QString& hint)
{
    // The children keep no tooltip of their own, so a hover over either part shows this one.
    setToolTip(hint);
}

void TDirectoryEdit::setShowHidden(bool show)
{
    m_showHidden = show;
    QDir::Filters filter = QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives;
    if (show)
        filter |= QDir::Hidden;
    m_completionModel->setFilter(filter);
}

QLineEdit* TDirectoryEdit::lineEdit() const
{
    return m_edit;
}

void TDirectoryEdit::browse()
{
    IDialogs* dialogs = m_dialogs;
    if (!dialogs) {
        if (!m_ownDialogs)
            m_ownDialogs = std::make_unique<QtDialogs>();
        dialogs = m_ownDialogs.get();
    }

    // On the heap and watched: if the window goes away during the modal run, the dialog goes
    // with it and must not be deleted twice.
    QPointer<QFileDialog> dialog = new QFileDialog(this, m_dialogTitle);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    QDir::Filters filter = dialog->filter();
    dialog->setFilter(m_showHidden ? filter | QDir::Hidden : filter & ~QDir::Hidden);
    const QString current = Directory();
    if (!current.isEmpty() && QFileInfo(current).isDir())
        dialog->setDirectory(QFileInfo(current).absoluteFilePath());

    QPointer<TDirectoryEdit> self(this);
    QString chosen;
    const bool accepted = dialogs->runFileDialog(dialog, &chosen);
    delete dialog.data();
    if (!self || !accepted || chosen.isEmpty())
        return;

    QString value = QDir::toNativeSeparators(chosen);
    emit AcceptDirectory(value);
    if (self && !value.isEmpty())
        setDirectory(value);
}

void TDirectoryEdit::filterKey(QString& text)
{
    QString result;
    QPointer<TDirectoryEdit> self(this);
    for (QChar ch : std::as_const(text)) {
        emit KeyPress(ch);
        if (!self)
            return;
        if (!ch.isNull())
            result += ch;
    }
    text = result;
}

void TDirectoryEdit::focusMoved(QWidget* now)
{
    // Window switches, modal dialogs and popups (menus, the completer) do not move the focus
    // away from the box as far as the window is concerned.
    if (!now || now->window()->windowType() == Qt::Popup || now->window() != window())
        return;
    const bool inside = now == this || isAncestorOf(now);
    if (inside == m_focusInside)
        return;
    m_focusInside = inside;
    if (inside) {
        if (m_autoSelect && now == m_edit && m_edit->lastFocusReason() != Qt::MouseFocusReason)
            m_edit->selectAll();
        emit Enter();
    } else {
        emit Exit();
    }
}
