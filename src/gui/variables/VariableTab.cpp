/*
 * Shows one Octave variable as a table with a status line, fed by blocks of cells that arrive in
 * answers. The tab hands each block to its model, which stores it in a cache and repaints, so the
 * view reads the cache and nothing else. What to ask for next comes from wanted(), which combines
 * the cells in view with the cache and the stale and failed marks. Qt counts rows and columns from
 * 0, while the cache, the ranges and the edited signal count from 1, so each crossing adds 1.
 */
#include "variables/VariableTab.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

namespace {

// QTableView counts in int; a bigger table shows its first rows and columns.
constexpr qlonglong kMostSections = std::numeric_limits<int>::max() / 2;

// Half the int range leaves room for the + 1 and similar sums on section numbers: 3000000000 rows
// become 1073741823.
int sections(qlonglong n)
{
    return int(std::min(n, kMostSections));
}

} // namespace

// The row and column counts are kept apart from the cache's shape, so that the view sees them
// change between beginResetModel and endResetModel.
void VariableModel::take(const VariableBlock& block, bool fresh)
{
    const bool changed = m_cache.store(block, fresh);
    const int rows = sections(m_cache.shape().rows);
    const int columns = sections(m_cache.shape().columns);
    // A reset makes the view drop its selection and current cell, so it is kept for a new table
    // size or a variable that is gone. A 3x3 matrix replaced by another 3x3 one goes on to the
    // repaint below.
    if (changed && (rows != m_rows || columns != m_columns || block.shape.isGone())) {
        beginResetModel();
        m_rows = rows;
        m_columns = columns;
        endResetModel();
        return;
    }
    // Field names can change while the column count stays. The max keeps the last section from
    // being -1 when there are no columns.
    if (changed)
        emit headerDataChanged(Qt::Horizontal, 0, std::max(0, m_columns - 1));
    // An empty table has no index (0, 0) to announce.
    if (m_rows > 0 && m_columns > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1));
}

int VariableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int VariableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant VariableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Null while the cell's block is not in the cache; each role below needs an answer for that
    // case too.
    const VariableCell* cell = m_cache.cell(index.row() + 1, index.column() + 1);
    switch (role) {
    case Qt::DisplayRole:
        return cell ? cell->shortText : kPlaceholder;
    case Qt::ToolTipRole:
    case Qt::EditRole:
        return cell ? cell->fullText : QString();
    case Qt::ForegroundRole:
        if (!cell)
            return QPalette().brush(QPalette::PlaceholderText);
        return {};
    case Qt::TextAlignmentRole:
        return m_cache.shape().kind == VariableShape::Kind::Text
                   ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant VariableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    const VariableShape& shape = m_cache.shape();
    if (shape.isStruct()) {
        // The fields of a 1x1 struct run down the rows beside a single value column; those of a
        // struct array run across the columns, one row for each element. With fields a and b, the
        // first has row headers a and b, the second has column headers a and b.
        const bool scalar = shape.columns == 1 && shape.rows == shape.fields.size() &&
                            shape.size == QLatin1String("1x1");
        if (scalar && orientation == Qt::Vertical && section < shape.fields.size())
            return shape.fields[section];
        if (scalar && orientation == Qt::Horizontal)
            return QStringLiteral("value");
        if (!scalar && orientation == Qt::Horizontal && section < shape.fields.size())
            return shape.fields[section];
    }
    // Also reached by a struct's other direction and by sections past the last field, which get
    // plain numbers from 1.
    return QString::number(section + 1);
}

Qt::ItemFlags VariableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // A cell that has not come yet stays read-only, because an edit starts from its full text and
    // there is none.
    if (m_cache.shape().isEditable() && m_cache.cell(index.row() + 1, index.column() + 1))
        f |= Qt::ItemIsEditable;
    return f;
}

bool VariableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    // The typed text is trimmed for the comparison with the old value, so " 5" over "5" counts as
    // unchanged. The signal carries the text as typed.
    const VariableCell* cell = m_cache.cell(index.row() + 1, index.column() + 1);
    const QString text = value.toString();
    // Leaving the editor without a change writes nothing.
    if (cell && text.trimmed() == cell->fullText)
        return false;
    emit edited(index.row() + 1, index.column() + 1, text);
    // What Octave takes shows after the line has run.
    return false;
}

VariableTable::VariableTable(QWidget* parent) : QTableView(parent)
{
    // Uniform rows and columns: the view never measures a cell, so a table of millions of
    // rows scrolls like a small one.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setDefaultSectionSize(fontMetrics().horizontalAdvance(u'0') * 12);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setWordWrap(false);
}

// Cells between selected ones are included: selecting (2,1) and (4,3) gives rows 2 to 4 and
// columns 1 to 3.
BlockRange VariableTable::selectedRange() const
{
    const QModelIndexList indexes =
        selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    if (indexes.isEmpty())
        return {};
    BlockRange r{indexes[0].row() + 1, indexes[0].row() + 1, indexes[0].column() + 1,
                 indexes[0].column() + 1};
    for (const QModelIndex& i : indexes) {
        r.row0 = std::min<qlonglong>(r.row0, i.row() + 1);
        r.row1 = std::max<qlonglong>(r.row1, i.row() + 1);
        r.column0 = std::min<qlonglong>(r.column0, i.column() + 1);
        r.column1 = std::max<qlonglong>(r.column1, i.column() + 1);
    }
    return r;
}

BlockRange VariableTable::visibleRange() const
{
    if (!model() || model()->rowCount() == 0 || model()->columnCount() == 0)
        return {};
    // rowAt and columnAt give -1 where no section lies. At the top or left edge that becomes the
    // first section, at the bottom or right edge the last: with 5 rows in a tall viewport bottom
    // is 4, and the range ends at row 5.
    const int top = std::max(0, rowAt(0));
    int bottom = rowAt(viewport()->height() - 1);
    if (bottom < 0)
        bottom = model()->rowCount() - 1;
    const int left = std::max(0, columnAt(0));
    int right = columnAt(viewport()->width() - 1);
    if (right < 0)
        right = model()->columnCount() - 1;
    return {top + 1, bottom + 1, left + 1, right + 1};
}

void VariableTable::keyPressEvent(QKeyEvent* event)
{
    // Taken before the base class, whose own copy puts only the current cell's display text on the
    // clipboard.
    if (event->matches(QKeySequence::Copy)) {
        emit copyRequested();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void VariableTable::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    emit viewportMoved();
}

void VariableTable::scrollContentsBy(int dx, int dy)
{
    // The base class moves the headers first, so that visibleRange reads the new position once the
    // signal is out.
    QTableView::scrollContentsBy(dx, dy);
    emit viewportMoved();
}

VariableTab::VariableTab(const VariablePath& path, QWidget* parent)
    : QWidget(parent), m_path(path), m_model(new VariableModel(this)),
      m_table(new VariableTable(this)), m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("VariableTab"));
    m_table->setObjectName(QStringLiteral("VariableTable"));
    m_status->setObjectName(QStringLiteral("VariableStatus"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_table->setModel(m_model);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_status);
    // The selection model comes with setModel, so this connection has to follow it.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { showCurrent(); });
    showMessage(QStringLiteral("%1: asking Octave ...").arg(path.text()));
}

// The order of the checks matters: a failed tab asks for nothing, and the shape may be read only
// after hasShape.
BlockRange VariableTab::wanted() const
{
    if (m_failed)
        return {};
    BlockRange visible = m_table->visibleRange();
    const VariableCache& cache = m_model->cache();
    if (!cache.hasShape())
        return cache.missing({});
    // A variable that is gone has no cells in view, so a stale tab asks for the first block to
    // learn whether it is back.
    if (cache.shape().isGone())
        return m_stale ? BlockRange{1, VariableCache::kBlockRows, 1, VariableCache::kBlockColumns}
                       : BlockRange{};
    if (m_stale) {
        // Whole blocks of the grid, not clipped to the old shape: a value that grew comes in the
        // same answer (Octave clips to what there is).
        if (visible.isEmpty())
            return {1, VariableCache::kBlockRows, 1, VariableCache::kBlockColumns};
        // Integer division rounds outward to block borders. Were a block 100 rows, visible rows
        // 130 to 250 would give 129 / 100 * 100 + 1 = 101 and (249 / 100 + 1) * 100 = 300.
        const qlonglong rows = VariableCache::kBlockRows;
        const qlonglong columns = VariableCache::kBlockColumns;
        return {(visible.row0 - 1) / rows * rows + 1, ((visible.row1 - 1) / rows + 1) * rows,
                (visible.column0 - 1) / columns * columns + 1,
                ((visible.column1 - 1) / columns + 1) * columns};
    }
    return cache.missing(visible);
}

void VariableTab::take(const VariableBlock& block, bool fresh)
{
    // An answer that only filled in missing blocks leaves the mark alone, so a command that ran
    // meanwhile still brings a full refresh.
    if (fresh)
        m_stale = false;
    // An int64 is shown whole: up to 20 digits and its sign.
    const int digits = block.shape.kind == VariableShape::Kind::Word64 ? 22 : 12;
    m_table->horizontalHeader()->setDefaultSectionSize(
        m_table->fontMetrics().horizontalAdvance(u'0') * digits);
    m_model->take(block, fresh);
    showCurrent();
}

void VariableTab::showMessage(const QString& text, bool error)
{
    m_status->setText(text);
    m_status->setStyleSheet(error ? QStringLiteral("color: #c00000;") : QString());
}

void VariableTab::showCurrent()
{
    // Before the first answer the message already in the status line stays.
    const VariableCache& cache = m_model->cache();
    if (!cache.hasShape())
        return;
    const VariableShape& shape = cache.shape();
    if (shape.isGone()) {
        showMessage(QStringLiteral("%1 is not in the workspace").arg(m_path.text()), true);
        return;
    }
    QString text = QStringLiteral("%1: %2 %3%4%5")
                       .arg(m_path.text(), shape.size, shape.className,
                            shape.complex ? QStringLiteral(" complex") : QString(),
                            shape.sparse ? QStringLiteral(" sparse") : QString());
    const QModelIndex current = m_table->currentIndex();
    if (current.isValid()) {
        const VariableCell* cell = cache.cell(current.row() + 1, current.column() + 1);
        // The cell's text is put in last, so that a "%1" inside it is not taken for a place to
        // fill.
        text += QStringLiteral("   (%1,%2) = %3")
                    .arg(current.row() + 1)
                    .arg(current.column() + 1)
                    .arg(cell ? cell->fullText : VariableModel::kPlaceholder);
    }
    showMessage(text);
}
