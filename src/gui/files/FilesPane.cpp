#include "files/FilesPane.h"

#include "widgets/PaneHeader.h"
#include "widgets/TFileListBox.h"
#include "widgets/TSplitter.h"

#include <QHeaderView>
#include <QVBoxLayout>

FilesPane::FilesPane(QWidget* column) : QObject(column)
{
    m_header = pane_header::make(QStringLiteral("HCFiles"), QStringLiteral("Files"), column);
    m_list = new TFileListBox(column);
    m_list->setObjectName(QStringLiteral("FLBBrowser"));
    m_list->setMask(QStringLiteral("*.m"));
    m_list->setFixedHeight(180);
    m_splitter = new TSplitter(Qt::Horizontal, column);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    m_splitter->setTarget(m_list);
    m_list->setAutoRefresh(true);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { openCurrent(); });
}

void FilesPane::install(QVBoxLayout* column)
{
    column->addWidget(m_header);
    column->addWidget(m_list);
    column->addWidget(m_splitter);
}

QString FilesPane::directory() const
{
    return m_list->Directory();
}

void FilesPane::setDirectory(const QString& directory)
{
    if (m_list->Directory() != directory)
        m_list->setDirectory(directory);
}

void FilesPane::openCurrent()
{
    // Straight into the editor: Octave's edit would hand the name to a shell, where a name like
    // "$(touch x).m" runs a command.
    const QString path = m_list->FileName();
    if (!path.isEmpty() && m_openFile)
        m_openFile(path);
}

int FilesPane::listHeight() const
{
    return m_list->height();
}

void FilesPane::setListHeight(int height)
{
    m_list->setFixedHeight(std::max(height, 20));
}

void FilesPane::setColumnWidth(int width)
{
    pane_header::setColumnWidth(m_header, width);
}

QList<QWidget*> FilesPane::focusChain() const
{
    return {m_list};
}
