/*
 * Reads a select's rows through a cursor and writes changes back with separate statements. open()
 * binds the parameters, maps fields to columns and fetches the first row; after that fetchRow()
 * supplies the further rows that next(), fetchAll(), locate() and deleteRow() ask for. Kept rows
 * lie in one flat array, while a unidirectional dataset has just a pointer to its current row.
 * edit() and insert() work on a separate buffer, which reaches the array once post() has run its
 * statement.
 */
#include "firebird/DataSet.h"

#include "firebird/Error.h"
#include "firebird/PreparedStatement.h"
#include "firebird/ReadAhead.h"

namespace fb {

using core::Variant;

namespace {

// Rows a unidirectional dataset fetches itself before it fetches ahead: a short list is not worth a thread.
constexpr std::size_t rowsBeforeReadAhead = 64;

} // namespace

const FieldDef& Field::def() const { return m_dataSet->fields().at(m_index); }
Variant Field::value() const { return m_dataSet->value(m_index); }
void Field::setValue(const Variant& value) { m_dataSet->setValue(m_index, value); }

DataSet::DataSet(QString name, Transaction& transaction)
    : m_name(std::move(name))
    , m_transaction(transaction)
{
    m_transaction.addMember(this);
}

DataSet::~DataSet()
{
    // Leaves the transaction first, so that it no longer calls a member that is being destroyed.
    m_transaction.removeMember(this);
    close();
}

void DataSet::fail(const QString& message) const { throw Error(m_name + QStringLiteral(": ") + message); }

void DataSet::setSelectSql(const QString& sql)
{
    if (active())
        fail(QStringLiteral("Cannot change the select of an open dataset"));
    m_selectSql = sql;
}

void DataSet::setFieldDefs(std::vector<FieldDef> defs) { m_declared = std::move(defs); }

void DataSet::setParam(const QString& name, const Variant& value) { m_params.insert(name.toUpper(), value); }

bool DataSet::paramFits(const QString& name, const Variant& value)
{
    const PreparedStatement& select = statement(m_select, m_selectSql, "select");
    const QStringList& names = select.parameterNames();
    // A name may stand at several places in the select, so each of them is checked; a name that
    // occurs nowhere counts as fitting.
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0 &&
            !select.input()->holds(static_cast<std::size_t>(i), value))
            return false;
    return true;
}

void DataSet::attachmentGone()
{
    // The cursor is closed while its statement still exists. Then all five statements go, and the
    // next use of each prepares it anew.
    close();
    for (std::unique_ptr<PreparedStatement>* cache : {&m_select, &m_insert, &m_update, &m_delete, &m_refresh})
        cache->reset();
}

// Prepares on first use and again when the text differs from the prepared one, which is why the
// SQL setters need not touch the cache. The returned reference holds until the cache is reset,
// here or in attachmentGone().
PreparedStatement& DataSet::statement(std::unique_ptr<PreparedStatement>& cache, const QString& sql, const char* kind)
{
    if (sql.trimmed().isEmpty())
        fail(QStringLiteral("No %1 statement is set").arg(QLatin1String(kind)));
    if (!cache || cache->sql() != sql) {
        cache.reset();
        m_transaction.start();
        cache = std::make_unique<PreparedStatement>(m_transaction, sql);
    }
    return *cache;
}

void DataSet::open()
{
    if (active())
        return;
    m_transaction.start();
    PreparedStatement& select = statement(m_select, m_selectSql, "select");
    select.bind([this](const QString& name) {
        auto it = m_params.constFind(name.toUpper());
        if (it == m_params.constEnd())
            fail(QStringLiteral("Parameter %1 has no value").arg(name));
        return *it;
    });
    // Done before the cursor opens, so an unknown declared field fails with no cursor left to
    // close.
    bindFields();
    select.openCursor(m_transaction);
    m_rows.clear();
    m_rowCount = 0;
    m_current = 0;
    m_position = 0;
    m_allFetched = false;
    m_keepRows = !m_uniDirectional;
    m_row = nullptr;
    m_fetched = 0;
    m_state = State::Browse;
    try {
        // The first row is fetched at once so that eof() and isEmpty() can answer straight after
        // opening.
        m_eof = !fetchRow();
    } catch (...) {
        close();
        throw;
    }
}

// Fills m_fields and m_columnOfField in step: entry i of the second is the select column that
// feeds field i. Declared fields may be fewer than the columns and in another order.
void DataSet::bindFields()
{
    const std::vector<Column>& columns = m_select->output()->columns();
    auto columnNamed = [&](const QString& name) -> std::size_t {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        fail(QStringLiteral("Field '%1' not found").arg(name));
    };
    m_fields.clear();
    m_columnOfField.clear();
    if (m_declared.empty()) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            m_fields.push_back(columns[i].fieldDef());
            m_columnOfField.push_back(i);
        }
        return;
    }
    for (const FieldDef& declared : m_declared) {
        const std::size_t column = columnNamed(declared.name);
        FieldDef def = declared;
        if (def.origin.isEmpty())
            def.origin = columns[column].origin;
        m_fields.push_back(std::move(def));
        m_columnOfField.push_back(column);
    }
}

// Makes one more row available; once it has returned false it does so until the next open. Kept
// rows are appended to m_rows without moving m_current. The array may be reallocated, so no
// pointer into it may be held across a call.
bool DataSet::fetchRow()
{
    if (m_allFetched)
        return false;
    if (m_ahead) {
        m_row = m_ahead->next();
        if (!m_row) {
            m_allFetched = true;
            return false;
        }
        return true;
    }
    if (!m_select->fetch()) {
        m_allFetched = true;
        return false;
    }
    if (!m_keepRows) { // the row stays in the statement's output until the next fetch
        // For a unidirectional dataset the count only tells that a row was found; it stays 1
        // however many are read.
        m_rowCount = 1;
        m_current = 0;
        m_row = m_select->row();
        // The 64th row starts the fetching ahead. From the next call on rows come from m_ahead,
        // and this count stands still.
        if (m_readAhead && ++m_fetched == rowsBeforeReadAhead)
            m_ahead = std::make_unique<ReadAhead>(*m_select);
        return true;
    }
    for (std::size_t column : m_columnOfField)
        m_rows.push_back(m_select->value(column));
    ++m_rowCount;
    return true;
}

void DataSet::reopen()
{
    close();
    open();
}

// Also runs when the transaction ends. The prepared statements stay, so opening again with
// unchanged SQL needs no new prepare.
void DataSet::close()
{
    m_ahead.reset(); // before the cursor it fetches from
    if (m_select)
        m_select->closeCursor();
    m_state = State::Inactive;
    m_rows.clear();
    m_rowCount = 0;
    m_current = 0;
    m_eof = true;
    m_editBuffer.clear();
}

void DataSet::requireActive() const
{
    if (!active())
        fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void DataSet::requireKeptRows() const
{
    requireActive();
    if (!m_keepRows)
        fail(QStringLiteral("Operation not allowed on a unidirectional dataset"));
}

void DataSet::requireRow() const
{
    requireKeptRows();
    if (m_rowCount == 0)
        fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
}

void DataSet::first()
{
    if (!m_keepRows && m_position == 0)
        return; // still on the first row
    requireKeptRows();
    if (m_state != State::Browse)
        cancel();
    m_current = 0;
    m_eof = m_rowCount == 0;
}

void DataSet::next()
{
    requireActive();
    if (m_state != State::Browse)
        cancel();
    if (!m_keepRows) {
        if (fetchRow())
            ++m_position;
        else
            m_eof = true;
        return;
    }
    // With 3 rows held and m_current at 2, a fourth must be fetched before m_current may become 3.
    // At the end m_current stays on the last row and only m_eof changes.
    if (m_current + 1 < m_rowCount || fetchRow())
        ++m_current;
    else
        m_eof = true;
}

bool DataSet::isEmpty() const { return m_rowCount == 0; }

void DataSet::fetchAll()
{
    requireKeptRows();
    while (fetchRow()) {}
}

std::size_t DataSet::recordCount()
{
    fetchAll();
    return m_rowCount;
}

bool DataSet::locate(const QString& fieldName, const Variant& value)
{
    requireKeptRows();
    const int index = fieldIndex(fieldName);
    if (index < 0)
        fail(QStringLiteral("Field '%1' not found").arg(fieldName));
    const auto field = static_cast<std::size_t>(index);
    const FieldDef& def = m_fields[field];
    if (def.type == FieldType::Text && def.size > 0 && !value.isNull() && !value.isEmpty() &&
        characterCount(value.toText()) > def.size)
        return false; // a lookup, not a write: nothing that long is there
    const Variant key = convertForField(def, value);
    if (m_state != State::Browse)
        cancel();
    const std::size_t width = m_fields.size();
    // Goes through the rows held, then fetches more, which stay held even if nothing matches. With
    // 5 fields, field 2 of row 3 is m_rows[17].
    for (std::size_t row = 0; row < m_rowCount || fetchRow(); ++row) {
        if (m_rows[row * width + field] == key) {
            m_current = row;
            m_eof = false;
            return true;
        }
    }
    return false;
}

// The result points into the edit buffer or m_rows, so it is good only until either changes.
const Variant* DataSet::currentRow() const
{
    if (m_state == State::Edit || m_state == State::Insert)
        return m_editBuffer.data();
    if (!active() || m_rowCount == 0)
        return nullptr;
    return m_rows.data() + m_current * m_fields.size();
}

int DataSet::fieldIndex(const QString& name) const
{
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

Field DataSet::fieldByName(const QString& name)
{
    const int index = fieldIndex(name);
    if (index < 0)
        fail(QStringLiteral("Field '%1' not found").arg(name));
    return Field(*this, static_cast<std::size_t>(index));
}

Variant DataSet::value(std::size_t field) const
{
    // Such a row is not in m_rows: the value is read from the fetched message, by the column's
    // index and not the field's.
    if (active() && !m_keepRows)
        return m_rowCount == 0 ? Variant::null() : m_select->output()->read(m_row, m_columnOfField[field]);
    const Variant* row = currentRow();
    return row ? row[field] : Variant::null();
}

RawValue DataSet::rawValue(std::size_t field) const
{
    if (active() && !m_keepRows) {
        if (m_rowCount > 0)
            return m_select->output()->readRaw(m_row, m_columnOfField[field]);
        RawValue none;
        none.kind = RawValue::Kind::Null;
        return none;
    }
    return RawValue();
}

void DataSet::setValue(std::size_t field, const Variant& value)
{
    if (m_state != State::Edit && m_state != State::Insert)
        fail(QStringLiteral("Dataset not in edit or insert mode"));
    m_editBuffer[field] = convertForField(m_fields[field], value);
}

void DataSet::edit()
{
    requireRow();
    if (m_state == State::Edit)
        return;
    // insert() does not move m_current, so after the cancel the row that was current before it is
    // the one edited.
    if (m_state == State::Insert)
        cancel();
    const Variant* row = m_rows.data() + m_current * m_fields.size();
    m_editBuffer.assign(row, row + m_fields.size());
    m_state = State::Edit;
}

void DataSet::insert()
{
    requireKeptRows();
    if (m_state != State::Browse)
        cancel();
    // The new row must come last: if rows were still unfetched, later fetches would append them
    // behind it.
    fetchAll();
    m_editBuffer.assign(m_fields.size(), Variant::null());
    m_state = State::Insert;
}

// Editing leaves m_rows untouched, so dropping the buffer is enough to bring back the values as
// last read.
void DataSet::cancel()
{
    if (m_state == State::Edit || m_state == State::Insert)
        m_state = State::Browse;
    m_editBuffer.clear();
}

// Looks in a fixed order: OLD_ with a field's name gives the stored value, or null while
// inserting; a field's name gives the current or edited value; the select's parameters come last.
// When editing a field ID, OLD_ID comes from m_rows and ID from the edit buffer. An OLD_ name with
// no such field behind it goes on to the later steps.
Variant DataSet::writeParam(const QString& name) const
{
    if (name.startsWith(QLatin1String("OLD_"), Qt::CaseInsensitive)) {
        const int index = fieldIndex(name.mid(4));
        if (index >= 0) {
            if (m_state == State::Insert || m_rowCount == 0)
                return Variant::null();
            return m_rows[m_current * m_fields.size() + static_cast<std::size_t>(index)];
        }
    }
    const int index = fieldIndex(name);
    if (index >= 0)
        return value(static_cast<std::size_t>(index));
    auto it = m_params.constFind(name.toUpper());
    if (it == m_params.constEnd())
        fail(QStringLiteral("Parameter %1 has no value").arg(name));
    return *it;
}

// The array changes only after the statement has run, because the OLD_ parameters are read from
// it. If the statement throws, state and buffer stay as they are, so the caller can correct the
// values and post again, or cancel. In Browse state there is nothing to post.
void DataSet::post()
{
    requireActive();
    if (m_state == State::Edit) {
        PreparedStatement& update = statement(m_update, m_updateSql, "update");
        update.bind([this](const QString& name) { return writeParam(name); });
        update.execute(m_transaction);
        std::copy(m_editBuffer.begin(), m_editBuffer.end(),
                  m_rows.begin() + static_cast<std::ptrdiff_t>(m_current * m_fields.size()));
    } else if (m_state == State::Insert) {
        PreparedStatement& insertStatement = statement(m_insert, m_insertSql, "insert");
        insertStatement.bind([this](const QString& name) { return writeParam(name); });
        insertStatement.execute(m_transaction);
        m_rows.insert(m_rows.end(), m_editBuffer.begin(), m_editBuffer.end());
        // With 4 rows held, the new one gets index 4 and the count becomes 5.
        m_current = m_rowCount++;
        m_eof = false;
    } else {
        return;
    }
    m_state = State::Browse;
    m_editBuffer.clear();
}

void DataSet::deleteRow()
{
    requireRow();
    if (m_state != State::Browse)
        cancel();
    PreparedStatement& remove = statement(m_delete, m_deleteSql, "delete");
    remove.bind([this](const QString& name) { return writeParam(name); });
    remove.execute(m_transaction);
    const auto begin = m_rows.begin() + static_cast<std::ptrdiff_t>(m_current * m_fields.size());
    m_rows.erase(begin, begin + static_cast<std::ptrdiff_t>(m_fields.size()));
    --m_rowCount;
    // After the erase m_current already denotes the following row. If the last held row went, a
    // fetched one may take its place; failing that the cursor steps back, so deleting index 2 of 3
    // rows ends at index 1. An empty dataset is at its end.
    if (m_current >= m_rowCount && !fetchRow()) {
        m_current = m_rowCount == 0 ? 0 : m_rowCount - 1;
        m_eof = m_rowCount == 0;
    }
}

void DataSet::refreshRow()
{
    requireRow();
    if (m_state != State::Browse)
        cancel();
    PreparedStatement& refresh = statement(m_refresh, m_refreshSql, "refresh");
    refresh.bind([this](const QString& name) { return writeParam(name); });
    refresh.openCursor(m_transaction);
    // If the statement finds no row, the held one stays as it was.
    if (refresh.fetch()) {
        Variant* row = m_rows.data() + m_current * m_fields.size();
        const std::vector<Column>& columns = refresh.output()->columns();
        // Matched by name, so the refresh statement may return fewer columns or another order; a
        // field without a matching column keeps its value.
        for (std::size_t f = 0; f < m_fields.size(); ++f)
            for (std::size_t c = 0; c < columns.size(); ++c)
                if (columns[c].name.compare(m_fields[f].name, Qt::CaseInsensitive) == 0)
                    row[f] = refresh.value(c);
    }
    refresh.closeCursor();
}

} // namespace fb
