#pragma once

// A grid bound to a client dataset through a data source: every field of the dataset in field order,
// titled with its name, unless the grid has a column list (whose columns may make their own texts, and
// those are never edited); read-only unless told otherwise. Every column, a given width too, is wide
// enough for its bold title and for a whole date. The grid's selected row and the dataset's current
// row follow each other. A closed dataset shows an empty grid. UI thread only.

#include "clientdata/ClientDataSet.h"
#include "clientdata/DataSource.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>
#include <functional>

namespace ui {

struct GridColumn {
    QString field;
    QString title; // empty: the field's name
    int width = 0; // pixels; 0: the field's default
};

// A column's cell text made from the row shown (from several fields, say), instead of its field's value.
using CellText = std::function<QString(const clientdata::ClientDataSet& dataSet, int row)>;

class DataSetModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit DataSetModel(QObject* parent = nullptr);
    void setDataSource(clientdata::DataSource* source);
    void setColumns(std::vector<GridColumn> columns);
    // For a column of the list, after setColumns (which clears them); an empty one: the field's value.
    void setCellText(int column, CellText text);
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    clientdata::ClientDataSet* dataSet() const;
    int fieldOf(int column) const; // the dataset's field shown in the column, -1 when none
    const std::vector<GridColumn>& columns() const { return m_columns; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    void rebind();
    bool madeText(int column) const; // the column makes its own texts

    QPointer<clientdata::DataSource> m_source;
    std::vector<GridColumn> m_columns;
    std::vector<CellText> m_texts; // by column, as long as m_columns
    std::vector<int> m_fieldOf;
    bool m_readOnly = true;
    QMetaObject::Connection m_layout, m_value, m_dataSetChanged;
};

class DataGrid : public QTableView {
    Q_OBJECT

public:
    explicit DataGrid(QWidget* parent = nullptr);
    void setDataSource(clientdata::DataSource* source);
    void setColumns(std::vector<GridColumn> columns);
    void setCellText(int column, CellText text) { m_model->setCellText(column, std::move(text)); }
    void setReadOnly(bool readOnly);
    DataSetModel* dataModel() const { return m_model; }

private:
    void applyWidths();
    void followDataSet(int row);
    void bindCurrent();

    DataSetModel* m_model;
    QMetaObject::Connection m_current;
    bool m_syncing = false;
};

} // namespace ui
