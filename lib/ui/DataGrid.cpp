/*
 * Shows a client dataset as a table: the model maps each view column to a field number and asks
 * the dataset for every cell, keeping no copy of the rows. A change of source, dataset, layout or
 * column list ends in rebind(), whose model reset makes the grid set its column widths and connect
 * to the dataset's current row again. From then on the row travels both ways between view and
 * dataset, with m_syncing keeping one direction from answering the other. Edits go through
 * setData() to the dataset, and its valueChanged signal brings the repaint.
 */
#include "ui/DataGrid.h"

#include "ui/MessageBoxes.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QStyle>

namespace ui {

using clientdata::ClientDataSet;
using clientdata::DataSource;

DataSetModel::DataSetModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

// Null without a source, after the source was destroyed (the QPointer clears itself), or while the
// source has no dataset; callers check for it.
ClientDataSet* DataSetModel::dataSet() const { return m_source ? m_source->dataSet() : nullptr; }

void DataSetModel::setDataSource(DataSource* source)
{
    // Otherwise the former source would go on calling rebind() whenever its own dataset changed.
    disconnect(m_dataSetChanged);
    m_source = source;
    if (source)
        m_dataSetChanged = connect(source, &DataSource::dataSetChanged, this, &DataSetModel::rebind);
    // Needed for a null source too: the reset takes the rows away and drops the connections to the
    // former dataset.
    rebind();
}

void DataSetModel::setColumns(std::vector<GridColumn> columns)
{
    m_columns = std::move(columns);
    // One empty function per column, so that a text set for the former list cannot land on a
    // column of the new one.
    m_texts.assign(m_columns.size(), {});
    rebind();
}

void DataSetModel::setCellText(int column, CellText text)
{
    // Without a column list m_texts is empty, so every call ends here.
    if (column < 0 || column >= int(m_texts.size()))
        return;
    m_texts[std::size_t(column)] = std::move(text);
    // With no rows the last row would be -1, which gives no valid index to report.
    if (rowCount() > 0)
        emit dataChanged(index(0, column), index(rowCount() - 1, column));
}

void DataSetModel::rebind()
{
    beginResetModel();
    // Both belong to the dataset bound last. If they stayed, each rebind would add another pair,
    // and one layout change would run rebind() several times.
    disconnect(m_layout);
    disconnect(m_value);
    // Stays empty when there is no dataset, so that fieldOf() answers -1 for every column.
    m_fieldOf.clear();
    if (ClientDataSet* ds = dataSet()) {
        m_layout = connect(ds, &ClientDataSet::layoutChanged, this, &DataSetModel::rebind);
        // Does not stop at the first match, because a column list may show the same field in
        // several columns.
        m_value = connect(ds, &ClientDataSet::valueChanged, this, [this](int row, int field) {
            for (std::size_t c = 0; c < m_fieldOf.size(); ++c)
                if (m_fieldOf[c] == field)
                    emit dataChanged(index(row, int(c)), index(row, int(c)));
        });
        // Without a list column n shows field n. With one, a list of B, A over a dataset with the
        // fields A, B gives {1, 0}.
        if (m_columns.empty()) {
            for (std::size_t f = 0; f < ds->fields().size(); ++f)
                m_fieldOf.push_back(int(f));
        } else {
            for (const GridColumn& c : m_columns)
                m_fieldOf.push_back(ds->fieldIndex(c.field));
        }
    }
    // Emits modelReset, on which the grid reads fieldOf() and the headers, so the mapping must be
    // complete by now.
    endResetModel();
}

int DataSetModel::fieldOf(int column) const
{
    return column >= 0 && column < int(m_fieldOf.size()) ? m_fieldOf[std::size_t(column)] : -1;
}

bool DataSetModel::madeText(int column) const
{
    return column >= 0 && column < int(m_texts.size()) && m_texts[std::size_t(column)];
}

int DataSetModel::rowCount(const QModelIndex& parent) const
{
    const ClientDataSet* ds = dataSet();
    return parent.isValid() || !ds || !ds->active() ? 0 : ds->recordCount();
}

// A column list counts even without a dataset, so its headings stay while nothing is bound.
int DataSetModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return m_columns.empty() ? int(m_fieldOf.size()) : int(m_columns.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const ClientDataSet* ds = dataSet();
    const int field = fieldOf(index.column());
    // Asked before the field is checked: a column that makes its own text needs no field of the
    // dataset behind it.
    if (ds && ds->active() && madeText(index.column()))
        return m_texts[std::size_t(index.column())](*ds, index.row());
    if (!ds || field < 0)
        return {};
    // A null is shown as a blank cell, and an editor opened on it starts empty.
    const core::Variant v = ds->value(index.row(), field);
    return v.isNull() ? QString() : v.toText();
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The title comes from the first that is there: the list's title, the name of the dataset's
    // field, then the field name written in the list.
    if (!m_columns.empty() && section < int(m_columns.size()) && !m_columns[std::size_t(section)].title.isEmpty())
        return m_columns[std::size_t(section)].title;
    const ClientDataSet* ds = dataSet();
    const int field = fieldOf(section);
    if (ds && field >= 0)
        return ds->fields()[std::size_t(field)].name;
    return m_columns.empty() ? QVariant() : QVariant(m_columns[std::size_t(section)].field);
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    const ClientDataSet* ds = dataSet();
    const int field = fieldOf(index.column());
    // Lookup fields and made texts stay uneditable even in a grid that may be edited.
    if (!m_readOnly && ds && field >= 0 && !ds->fields()[std::size_t(field)].lookup && !madeText(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    ClientDataSet* ds = dataSet();
    const int field = fieldOf(index.column());
    if (role != Qt::EditRole || !ds || field < 0 || m_readOnly || madeText(index.column()))
        return false;
    // Qt cannot pass an exception on from here: a refused value is shown at once, and the cell keeps
    // its value.
    try {
        // The value goes over as text whatever the field's kind. No dataChanged is emitted here:
        // the repaint rests on the dataset's valueChanged signal, connected in rebind().
        ds->setValue(index.row(), field, core::Variant(value.toString()));
        return true;
    } catch (const std::exception& e) {
        messageBoxes().show(nullptr, MessageBoxes::Icon::Stop, QCoreApplication::applicationName(),
                            QString::fromUtf8(e.what()));
        return false;
    }
}

DataGrid::DataGrid(QWidget* parent)
    : QTableView(parent)
    , m_model(new DataSetModel(this))
{
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Matches the model, which starts read-only; setReadOnly() changes both together.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // Titles are bold in their own right: the style draws them bold only while a row is selected, so an
    // empty list lost it.
    QFont titles = horizontalHeader()->font();
    titles.setBold(true);
    horizontalHeader()->setFont(titles);
    // Connected after setModel(), so the view's own answer to the reset runs first. That answer
    // clears the current index, which bindCurrent() then sets again from the dataset.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        applyWidths();
        bindCurrent();
    });
    // The selection model exists only since setModel(), and another setModel() would replace it
    // and lose this connection.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        // An invalid index means the selection was cleared; the dataset then keeps its current
        // row.
        if (m_syncing || !current.isValid())
            return;
        if (ClientDataSet* ds = m_model->dataSet()) {
            // Moving the dataset can signal currentChanged, which would come back through
            // followDataSet(); the flag makes that call return at once.
            m_syncing = true;
            ds->setRecNo(current.row());
            m_syncing = false;
        }
    });
}

void DataGrid::setDataSource(DataSource* source) { m_model->setDataSource(source); }

void DataGrid::setColumns(std::vector<GridColumn> columns) { m_model->setColumns(std::move(columns)); }

void DataGrid::setReadOnly(bool readOnly)
{
    // The model's flags allow an edit and the view's triggers start one, so the two must change
    // together.
    m_model->setReadOnly(readOnly);
    setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                   QAbstractItemView::AnyKeyPressed);
}

void DataGrid::bindCurrent()
{
    // Every reset comes here, also one for the same dataset; without this followDataSet() would
    // run once more per change after each reset.
    disconnect(m_current);
    if (ClientDataSet* ds = m_model->dataSet()) {
        m_current = connect(ds, &ClientDataSet::currentChanged, this, &DataGrid::followDataSet);
        // The reset has cleared the view's current row, and the dataset does not signal until it
        // moves, so its row is fetched now.
        followDataSet(ds->recNo());
    }
}

void DataGrid::followDataSet(int row)
{
    if (m_syncing)
        return;
    m_syncing = true;
    // Keeps the user's column when the row changes; without a current index the column is -1,
    // which becomes 0.
    const int column = std::max(0, currentIndex().column());
    // A row outside the model, as in an empty dataset, leaves no current cell.
    if (row >= 0 && row < m_model->rowCount())
        setCurrentIndex(m_model->index(row, column));
    else
        selectionModel()->clearCurrentIndex();
    m_syncing = false;
}

// Runs after each model reset and so replaces widths the user has dragged. Cells are measured in
// the grid's font, titles in the header's bold one.
void DataGrid::applyWidths()
{
    const ClientDataSet* ds = m_model->dataSet();
    const int charWidth = fontMetrics().averageCharWidth();
    // Dates and times whole, in the widest digits they may have.
    const QDateTime widest = core::widestDateTime();
    const int dateWidth = fontMetrics().horizontalAdvance(core::shortDateText(widest.date())) + 12;
    const int timestampWidth = fontMetrics().horizontalAdvance(core::dateTimeText(widest)) + 12;
    const QFontMetrics titles(horizontalHeader()->font());
    const int titleMargins = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader()) + 8;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        int width = 0;
        if (!m_model->columns().empty())
            width = m_model->columns()[std::size_t(c)].width;
        const int field = m_model->fieldOf(c);
        const clientdata::ClientFieldDef* f = ds && field >= 0 ? &ds->fields()[std::size_t(field)] : nullptr;
        if (width <= 0 && f) {
            // In characters: a string field of size 100 without a display width counts as 40, one
            // of size 2 as 4, and other kinds as 10. At 7 pixels a character, 40 make 40 * 7 + 8 =
            // 288 pixels.
            const int chars = f->displayWidth > 0                  ? f->displayWidth
                              : f->kind == wire::FieldKind::String ? std::clamp(f->size, 4, 40)
                                                                   : 10;
            width = chars * charWidth + 8;
        }
        // A given width too, widened until its title and its dates show whole.
        if (f && f->kind == wire::FieldKind::Date)
            width = std::max(width, dateWidth);
        if (f && f->kind == wire::FieldKind::Timestamp)
            width = std::max(width, timestampWidth);
        // A column given 50 pixels whose title needs 80 with its margins gets 80.
        width = std::max(width,
                         titles.horizontalAdvance(m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) +
                             titleMargins);
        if (width > 0)
            setColumnWidth(c, width);
    }
}

} // namespace ui
