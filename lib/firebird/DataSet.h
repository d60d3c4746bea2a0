#pragma once

// A dataset over a table: a stored select with :NAME parameters, the insert, update, delete and refresh
// statements through which its rows are written (:NAME takes the field's new value, :OLD_NAME the value
// as last read), fields (declared, or all columns of the select), and a cursor over the rows fetched so
// far. Rows are fetched as they are needed. A commit or rollback of its transaction closes it; opening
// it starts the transaction if needed. Owned by its user; one thread at a time. The transaction must
// outlive it.

#include "core/Variant.h"
#include "firebird/Field.h"
#include "firebird/Message.h"
#include "firebird/Transaction.h"

#include <QHash>
#include <QString>
#include <memory>
#include <vector>

namespace fb {

class DataSet;
class PreparedStatement;
class ReadAhead;

// A field of a dataset's current row (in edit or insert state, of the row being edited).
class Field {
public:
    Field(DataSet& dataSet, std::size_t index)
        : m_dataSet(&dataSet)
        , m_index(index)
    {
    }
    const FieldDef& def() const;
    const QString& name() const { return def().name; }
    core::Variant value() const;
    bool isNull() const { return value().isNull(); }
    std::int32_t asInteger() const { return value().toInt32(); }
    QString asString() const { return value().toText(); }
    void setValue(const core::Variant& value);

private:
    DataSet* m_dataSet;
    std::size_t m_index;
};

class DataSet final : private TransactionMember {
public:
    enum class State { Inactive, Browse, Edit, Insert };

    DataSet(QString name, Transaction& transaction);
    ~DataSet();
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    const QString& name() const { return m_name; }
    Transaction& transaction() const { return m_transaction; }

    void setSelectSql(const QString& sql);
    void setInsertSql(const QString& sql) { m_insertSql = sql; }
    void setUpdateSql(const QString& sql) { m_updateSql = sql; }
    void setDeleteSql(const QString& sql) { m_deleteSql = sql; }
    void setRefreshSql(const QString& sql) { m_refreshSql = sql; }
    const QString& selectSql() const { return m_selectSql; }
    const QString& insertSql() const { return m_insertSql; }
    const QString& updateSql() const { return m_updateSql; }
    const QString& deleteSql() const { return m_deleteSql; }
    const QString& refreshSql() const { return m_refreshSql; }

    // Declared fields; with none, the fields are the select's columns. Takes effect at the next open.
    void setFieldDefs(std::vector<FieldDef> defs);
    // Values of the select's parameters, by name without regard to case.
    void setParam(const QString& name, const core::Variant& value);
    void clearParams() { m_params.clear(); }
    // Whether every place of the select's parameter `name` takes the value: false for a text longer
    // than such a place, which can equal nothing there. Prepares the select.
    bool paramFits(const QString& name, const core::Variant& value);

    // Rows read are not kept: only next() moves, and each row is gone once the next is read; values are
    // made only when they are read. For streaming a whole table once. Takes effect at the next open.
    void setUniDirectional(bool uniDirectional) { m_uniDirectional = uniDirectional; }
    bool uniDirectional() const { return m_uniDirectional; }
    // A unidirectional dataset past its first rows fetches the next ones on a thread of its own while
    // its user reads these, up to a few blocks ahead; that thread calls on the dataset's attachment
    // until the dataset is closed or at its end. Takes effect at the next open.
    void setReadAhead(bool readAhead) { m_readAhead = readAhead; }
    bool readAhead() const { return m_readAhead; }

    void open();
    void close();
    // Closes and opens again: the rows as the database has them now.
    void reopen();
    bool active() const { return m_state != State::Inactive; }
    State state() const { return m_state; }

    void first();
    void next();
    bool eof() const { return m_eof; }
    bool isEmpty() const;
    void fetchAll();
    std::size_t recordCount(); // fetches every row

    // Moves to the first row, in select order, whose field equals the value exactly; false and no
    // move when there is none (as for a text longer than the field).
    bool locate(const QString& fieldName, const core::Variant& value);

    void edit();
    void insert(); // the new row goes after the last one
    void post();
    void cancel();
    void deleteRow();
    void refreshRow();

    const std::vector<FieldDef>& fields() const { return m_fields; }
    // -1 when there is no such field; names are found without regard to case.
    int fieldIndex(const QString& name) const;
    Field fieldByName(const QString& name);
    core::Variant value(std::size_t field) const;
    // For a unidirectional dataset, the field's value in the current row as it was fetched, without
    // making a value of it (see RawValue); Other for a dataset that keeps its rows, whose values are
    // made already: read value() then, as for any Other.
    RawValue rawValue(std::size_t field) const;
    void setValue(std::size_t field, const core::Variant& value);

private:
    void transactionEnding() override { close(); }
    void attachmentGone() override;
    void requireActive() const;
    void requireKeptRows() const;
    void requireRow() const;
    [[noreturn]] void fail(const QString& message) const;
    bool fetchRow();
    void bindFields();
    PreparedStatement& statement(std::unique_ptr<PreparedStatement>& cache, const QString& sql, const char* kind);
    core::Variant writeParam(const QString& name) const;
    const core::Variant* currentRow() const;

    QString m_name;
    Transaction& m_transaction;
    QString m_selectSql, m_insertSql, m_updateSql, m_deleteSql, m_refreshSql;
    std::vector<FieldDef> m_declared;
    QHash<QString, core::Variant> m_params; // keys upper case

    std::unique_ptr<PreparedStatement> m_select, m_insert, m_update, m_delete, m_refresh;

    State m_state = State::Inactive;
    std::vector<FieldDef> m_fields;
    std::vector<std::size_t> m_columnOfField;
    std::vector<core::Variant> m_rows; // row-major, fields().size() values a row
    std::size_t m_rowCount = 0;
    std::size_t m_current = 0;
    std::size_t m_position = 0; // rows moved past, for a unidirectional dataset
    bool m_eof = true;
    bool m_allFetched = false;
    bool m_uniDirectional = false;
    bool m_readAhead = false;
    bool m_keepRows = true; // fixed at open
    // Unidirectional: the current row as fetched, the rows fetched so far, the fetching ahead.
    const unsigned char* m_row = nullptr;
    std::size_t m_fetched = 0;
    std::unique_ptr<ReadAhead> m_ahead;
    std::vector<core::Variant> m_editBuffer;
};

} // namespace fb
