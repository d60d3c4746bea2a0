/*
 * Holds fetched rows in a packed store and presents them through a list of visible row numbers,
 * which filtering and sorting rebuild without moving the stored rows. A fetch is first collected
 * in a separate object; once complete, it replaces the fields and the store, then lookup fields
 * are filled and the visible list is built. Row numbers taken by the cursor, value() and
 * setValue() are positions in the visible list, whereas lookups and sorting work on store rows.
 * Signals are emitted after the state they report is in place.
 */
#include "clientdata/ClientDataSet.h"

#include <QHash>
#include <algorithm>
#include <numeric>

namespace clientdata {

using core::Variant;

namespace {

// A lookup key: values that compare equal give equal keys (integers across widths, texts exactly).
QString keyOf(const Variant& v)
{
    // The prefix keeps kinds apart: integer 5 gives "i5" and text "5" gives "t5", so these two do
    // not match. Seventeen digits are enough to tell any two different doubles apart.
    switch (v.type()) {
    case Variant::Type::Byte:
    case Variant::Type::Integer:
    case Variant::Type::Int64: return QStringLiteral("i") + QString::number(v.toInt64());
    case Variant::Type::Double: return QStringLiteral("d") + QString::number(v.toDouble(), 'g', 17);
    case Variant::Type::Null:
    case Variant::Type::Empty: return QString();
    default: return QStringLiteral("t") + v.toText();
    }
}

// Ordering of one field: nothing first, then by value; texts exactly, with case.
bool orderedBefore(const Variant& a, const Variant& b)
{
    const bool aNone = a.isNull() || a.isEmpty(), bNone = b.isNull() || b.isEmpty();
    // Two absent values are equivalent, neither before the other, as the sort requires of its
    // ordering.
    if (aNone || bNone)
        return aNone && !bNone;
    if (a.isNumber() && b.isNumber()) {
        // Two integers are compared as integers because a double cannot hold each 64-bit value
        // exactly.
        if (a.type() == Variant::Type::Double || b.type() == Variant::Type::Double)
            return a.toDouble() < b.toDouble();
        return a.toInt64() < b.toInt64();
    }
    if (a.type() == Variant::Type::Date && b.type() == Variant::Type::Date)
        return a.toDate() < b.toDate();
    if (a.type() == Variant::Type::DateTime && b.type() == Variant::Type::DateTime)
        return a.toDateTime() < b.toDateTime();
    return a.toText().compare(b.toText(), Qt::CaseSensitive) < 0;
}

Variant convertForKind(wire::FieldKind kind, const Variant& value)
{
    // Absent input becomes null whatever the kind, so no conversion below sees it.
    if (value.isNull() || value.isEmpty())
        return Variant::null();
    switch (kind) {
    case wire::FieldKind::SmallInt:
    case wire::FieldKind::Integer:
        if (value.type() == Variant::Type::String) {
            const QString text = value.toText();
            // Empty text stands for no value in these two kinds rather than for a failed
            // conversion.
            return text.isEmpty() ? Variant::null() : Variant(core::strictTextToInt32(text));
        }
        return value.toInt32();
    case wire::FieldKind::BigInt: return value.toInt64();
    case wire::FieldKind::Double: return value.toDouble();
    case wire::FieldKind::Date: return value.toDate();
    case wire::FieldKind::Time:
    case wire::FieldKind::Timestamp: return value.toDateTime();
    case wire::FieldKind::Boolean: return value.toBool();
    case wire::FieldKind::String: return value.toText();
    }
    return value;
}

} // namespace

const ClientFieldDef& ClientField::def() const { return m_dataSet->fields().at(static_cast<std::size_t>(m_index)); }
// The row number is asked for at each call, so a field object that is kept follows the cursor.
Variant ClientField::value() const { return m_dataSet->value(m_dataSet->recNo(), m_index); }

ClientDataSet::ClientDataSet(const QString& name, QObject* parent)
    : QObject(parent)
    , m_name(name)
{
    setObjectName(name);
}

ClientDataSet::~ClientDataSet() = default;

// Always throws, so the checks that call it need no return afterwards.
void ClientDataSet::fail(const QString& message) const { throw core::Error(m_name + QStringLiteral(": ") + message); }

void ClientDataSet::addField(const QString& name, wire::FieldKind kind, int size, int displayWidth)
{
    ClientFieldDef f;
    f.name = name;
    f.kind = kind;
    f.size = size;
    f.displayWidth = displayWidth;
    // Declarations are read by the next load; rows already loaded keep the fields they came with.
    m_declared.push_back(std::move(f));
}

void ClientDataSet::addLookupField(const QString& name, int size, const QString& keyField, ClientDataSet* lookupDataSet,
                                   const QString& lookupKeyField, const QString& lookupResultField)
{
    ClientFieldDef f;
    f.name = name;
    f.kind = wire::FieldKind::String;
    f.size = size;
    f.lookup = true;
    f.keyField = keyField;
    // The pointer is kept and followed at each load, so the other dataset must still exist then.
    // Null or a closed dataset is accepted and leaves the field empty.
    f.lookupDataSet = lookupDataSet;
    f.lookupKeyField = lookupKeyField;
    f.lookupResultField = lookupResultField;
    m_declared.push_back(std::move(f));
}

// A fetch on its way into the dataset: the fields matched to the delivered columns, the rows packed as
// they arrive. The dataset takes it over only once the fetch has ended, so that a fetch that fails
// leaves it as it was. A declared field the provider lacks is noted, and the rows then ignored.
class ClientDataSet::Loading final : public wire::RowsReceiver {
public:
    explicit Loading(const std::vector<ClientFieldDef>& declared)
        : m_declared(declared)
    {
    }

    void fields(std::vector<wire::FieldInfo> delivered) override
    {
        // Without declarations the delivered columns become the fields, one to one and in order.
        if (m_declared.empty()) {
            for (std::size_t c = 0; c < delivered.size(); ++c) {
                const wire::FieldInfo& info = delivered[c];
                ClientFieldDef f;
                f.name = info.name;
                f.kind = info.kind;
                f.size = info.size;
                f.origin = info.origin;
                matched.push_back(std::move(f));
                columnOf.push_back(static_cast<int>(c));
            }
        } else {
            for (const ClientFieldDef& declared : m_declared) {
                ClientFieldDef f = declared;
                int column = -1;
                if (!f.lookup) {
                    // Names match without regard to case, and if several columns match, the last
                    // one is taken.
                    for (std::size_t c = 0; c < delivered.size(); ++c)
                        if (delivered[c].name.compare(f.name, Qt::CaseInsensitive) == 0)
                            column = static_cast<int>(c);
                    // Noted rather than thrown, so the provider can finish delivering; take()
                    // raises the error afterwards.
                    if (column < 0 && missing.isEmpty())
                        missing = f.name;
                    if (column >= 0)
                        f.origin = delivered[static_cast<std::size_t>(column)].origin;
                }
                matched.push_back(std::move(f));
                columnOf.push_back(column);
            }
        }
        std::vector<wire::FieldKind> kinds;
        for (const ClientFieldDef& f : matched)
            kinds.push_back(f.kind);
        store.reset(kinds, 0);
        // Inverts columnOf, since cells arrive by column. With A, B, C delivered and B, a lookup
        // and A declared, columnOf is {1, -1, 0} and this becomes {2, 0, -1}: A fills field 2, B
        // fills field 0 and C is dropped.
        m_fieldOfCell.assign(delivered.size(), -1);
        for (std::size_t f = 0; f < columnOf.size(); ++f)
            if (columnOf[f] >= 0)
                m_fieldOfCell[static_cast<std::size_t>(columnOf[f])] = static_cast<int>(f);
    }

    core::CellSink& beginRow() override
    {
        if (!missing.isEmpty())
            return m_nowhere;
        return store.appendRow(m_fieldOfCell);
    }

    std::vector<ClientFieldDef> matched;
    std::vector<int> columnOf; // for each field, the delivered column it takes; -1 for a lookup
    RowStore store;
    QString missing; // the first declared field not delivered

private:
    struct Nowhere final : core::CellSink {
        void value(const Variant&) override {}
        void null() override {}
        void integer(qint64) override {}
        void real(double) override {}
        void boolean(bool) override {}
        void text(QByteArrayView) override {}
    };
    const std::vector<ClientFieldDef>& m_declared;
    std::vector<int> m_fieldOfCell; // for each delivered column, the field it fills; -1 for none
    Nowhere m_nowhere;
};

void ClientDataSet::open()
{
    // Opening an open dataset does nothing; refresh() is the way to fetch again.
    if (m_active)
        return;
    if (!m_source)
        fail(QStringLiteral("No remote server is set"));
    Loading loading(m_declared);
    m_source->fetchInto(m_provider, m_params, loading);
    take(loading);
}

void ClientDataSet::load(wire::FetchedRows fetched)
{
    Loading loading(m_declared);
    // Taken before the field list is moved away, which would leave its size unreliable.
    const std::size_t width = fetched.fields.size();
    loading.fields(std::move(fetched.fields));
    // The values lie row after row in one array: with three columns, row 2 starts at index 6.
    for (std::size_t r = 0; r < fetched.rowCount; ++r)
        core::writeCells(loading.beginRow(), fetched.values.data() + r * width, width);
    // Releases the unpacked rows before take() builds the lookups and the visible list, so both
    // forms are not held during that work.
    fetched = {};
    take(loading);
}

void ClientDataSet::take(Loading& loading)
{
    // Checked before anything is moved, so a missing field leaves the former rows, fields and
    // cursor untouched.
    if (!loading.missing.isEmpty())
        fail(QStringLiteral("Field '%1' not found").arg(loading.missing));
    loading.store.squeeze();
    m_fields = std::move(loading.matched);
    m_store = std::move(loading.store);
    m_changeCount = 0;
    // Set before the lookups are filled, because a lookup reads just from an active dataset and
    // may refer to this one.
    m_active = true;
    try {
        fillLookups();
        // The cursor must go to the first row here: the old position and visible list still
        // describe the rows just replaced.
        rebuildVisible(true);
    } catch (...) {
        // The former rows are already gone when a lookup, filter or index field fails, so the
        // dataset closes rather than stay half built.
        close();
        throw;
    }
    emit layoutChanged();
    emit currentChanged(m_current);
}

void ClientDataSet::close()
{
    // Closing a closed dataset emits nothing. The filter, the index field and the declarations
    // survive for the next opening.
    const bool was = m_active;
    m_active = false;
    m_store.clear();
    m_visible.clear();
    m_current = -1;
    m_eof = true;
    m_changeCount = 0;
    if (was) {
        emit layoutChanged();
        emit currentChanged(m_current);
    }
}

void ClientDataSet::refresh()
{
    requireActive();
    // New rows would overwrite edits that have not been applied, so the refresh is refused before
    // anything is fetched.
    if (m_changeCount > 0)
        fail(QStringLiteral("Must apply updates before refreshing data"));
    if (!m_source)
        fail(QStringLiteral("No remote server is set"));
    Loading loading(m_declared);
    m_source->fetchInto(m_provider, m_params, loading);
    // A position, not a record: if rows were added or removed, the same position can show another
    // one. It is saved before take() moves the cursor to the first row, and dropped when the new
    // list is shorter.
    const int keep = m_current;
    take(loading);
    if (keep >= 0 && keep < recordCount())
        setRecNo(keep);
}

core::Variant ClientDataSet::lookupValue(const QString& keyField, const core::Variant& key,
                                         const QString& resultField) const
{
    const int k = fieldIndex(keyField);
    const int result = fieldIndex(resultField);
    if (k < 0 || result < 0)
        fail(QStringLiteral("Field '%1' not found").arg(k < 0 ? keyField : resultField));
    if (key.isNull())
        return {};
    const QString wanted = key.toText();
    // Searches the stored rows from the top, including those the filter hides, and compares by
    // text, so integer 5 finds a key stored as "5". An empty result means no match.
    for (std::size_t r = 0; r < m_store.rowCount(); ++r) {
        const Variant v = m_store.value(r, static_cast<std::size_t>(k));
        if (!v.isNull() && v.toText() == wanted)
            return m_store.value(r, static_cast<std::size_t>(result));
    }
    return {};
}

// Copies the results into this dataset's own cells, so later edits in the other dataset show up
// only after the next load. Fields are filled in order, so a lookup keyed on another lookup field
// needs that field to stand before it.
void ClientDataSet::fillLookups()
{
    const std::size_t width = m_fields.size();
    for (std::size_t f = 0; f < width; ++f) {
        const ClientFieldDef& field = m_fields[f];
        if (!field.lookup)
            continue;
        const int key = fieldIndex(field.keyField);
        if (key < 0)
            fail(QStringLiteral("Field '%1' not found").arg(field.keyField));
        const ClientDataSet* other = field.lookupDataSet;
        // Integer keys (the usual codes) hash as numbers; anything else by its text form.
        QHash<qint64, Variant> byNumber;
        QHash<QString, Variant> results;
        const auto isInteger = [](const Variant& v) {
            return v.type() == Variant::Type::Integer || v.type() == Variant::Type::Int64 ||
                   v.type() == Variant::Type::Byte;
        };
        if (other && other->active()) {
            const int otherKey = other->fieldIndex(field.lookupKeyField);
            const int otherResult = other->fieldIndex(field.lookupResultField);
            if (otherKey < 0 || otherResult < 0)
                fail(QStringLiteral("Field '%1' not found")
                         .arg(otherKey < 0 ? field.lookupKeyField : field.lookupResultField));
            results.reserve(static_cast<qsizetype>(other->m_store.rowCount()));
            byNumber.reserve(static_cast<qsizetype>(other->m_store.rowCount()));
            // The first row of a key wins, as a search from the top would find it.
            for (std::size_t r = other->m_store.rowCount(); r-- > 0;) {
                const Variant k = other->m_store.value(r, static_cast<std::size_t>(otherKey));
                const Variant v = other->m_store.value(r, static_cast<std::size_t>(otherResult));
                // Inserting replaces an earlier entry: if rows 0 and 3 both have key 7, row 3 goes
                // in first and row 0 then takes its place.
                if (isInteger(k))
                    byNumber.insert(k.toInt64(), v);
                else if (!k.isNull() && !k.isEmpty())
                    results.insert(keyOf(k), v);
            }
        }
        // A key that is not found yields an empty value, and so does each key when the other
        // dataset is null or closed, as both tables are then empty.
        for (std::size_t r = 0; r < m_store.rowCount(); ++r) {
            const Variant k = m_store.value(r, static_cast<std::size_t>(key));
            if (isInteger(k))
                m_store.setValue(r, f, byNumber.value(k.toInt64()));
            else
                m_store.setValue(r, f, k.isNull() || k.isEmpty() ? Variant() : results.value(keyOf(k)));
        }
    }
}

std::vector<wire::FieldInfo> ClientDataSet::fieldInfos() const
{
    std::vector<wire::FieldInfo> infos;
    for (const ClientFieldDef& f : m_fields)
        infos.push_back({f.name, f.kind, f.size, f.origin});
    return infos;
}

// Changes no member, so a caller can try a new text and keep its present filter if parsing or
// binding throws.
FilterExpression ClientDataSet::boundFilter(const QString& text) const
{
    FilterExpression expression = FilterExpression::parse(text);
    expression.bind(fieldInfos());
    return expression;
}

// Rebuilds the list that maps visible positions to store rows and places the cursor, but emits
// nothing; callers signal afterwards. Unless toFirst is set, the cursor stays on the same record:
// with {2, 0, 3} visible and position 2 current, the kept store row is 3, and after a reorder to
// {3, 0, 2} the position becomes 0. A record that is no longer visible sends the cursor to the
// first row.
void ClientDataSet::rebuildVisible(bool toFirst)
{
    const int keptRow = !toFirst && m_current >= 0 ? m_visible[static_cast<std::size_t>(m_current)] : -1;
    // Bound again because a load may have changed the fields the filter refers to.
    if (m_filtered)
        m_filter = boundFilter(m_filterText);

    std::vector<int> order(m_store.rowCount());
    // Starts from store order, which is the final order when no index field is set.
    std::iota(order.begin(), order.end(), 0);
    if (!m_indexField.isEmpty()) {
        const int f = fieldIndex(m_indexField);
        if (f < 0)
            fail(QStringLiteral("Field '%1' not found").arg(m_indexField));
        sortRows(order, static_cast<std::size_t>(f));
    }
    m_visible.clear();
    // Only the cells the filter reads are made values.
    const std::vector<int> read = m_filtered ? m_filter.fieldsRead() : std::vector<int>();
    // One buffer serves all rows. Cells the filter does not read stay empty in it.
    std::vector<Variant> row(m_fields.size());
    for (int r : order) {
        if (m_filtered)
            m_store.readRow(static_cast<std::size_t>(r), read, row);
        if (!m_filtered || m_filter.matches(row.data()))
            m_visible.push_back(r);
    }

    // With no visible row the position is -1, otherwise it starts at the first.
    m_current = m_visible.empty() ? -1 : 0;
    if (keptRow >= 0) {
        const auto it = std::find(m_visible.begin(), m_visible.end(), keptRow);
        if (it != m_visible.end())
            m_current = static_cast<int>(it - m_visible.begin());
    }
    m_eof = m_visible.empty();
}

// Reorders a list of store rows by one field. The sort is stable, so rows with equal keys keep the
// order in which they were loaded.
void ClientDataSet::sortRows(std::vector<int>& order, std::size_t field) const
{
    const auto cell = [&](int row) { return m_store.value(static_cast<std::size_t>(row), field); };
    const wire::FieldKind kind = m_fields[field].kind;
    // Keys taken out once: texts and integers compare without going through values at every step.
    if (kind == wire::FieldKind::String) {
        // Indexed by store row, not by place in the order, so a key stays with its row while the
        // order is rearranged. The flag is false for an absent value.
        std::vector<std::pair<bool, QString>> keys(m_store.rowCount());
        for (std::size_t r = 0; r < m_store.rowCount(); ++r) {
            const Variant v = cell(static_cast<int>(r));
            keys[r] = v.isNull() || v.isEmpty() ? std::pair{false, QString()} : std::pair{true, v.toText()};
        }
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const auto& x = keys[static_cast<std::size_t>(a)];
            const auto& y = keys[static_cast<std::size_t>(b)];
            if (x.first != y.first)
                return !x.first;
            return x.second.compare(y.second, Qt::CaseSensitive) < 0;
        });
        return;
    }
    if (kind == wire::FieldKind::SmallInt || kind == wire::FieldKind::Integer || kind == wire::FieldKind::BigInt) {
        std::vector<std::pair<bool, qint64>> keys(m_store.rowCount());
        for (std::size_t r = 0; r < m_store.rowCount(); ++r) {
            const Variant v = cell(static_cast<int>(r));
            keys[r] = v.isNull() || v.isEmpty() ? std::pair{false, qint64{0}} : std::pair{true, qint64{v.toInt64()}};
        }
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            // Pairs compare the flag first, and false sorts before true, so absent values come
            // before negative numbers as well.
            return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)];
        });
        return;
    }
    // The remaining kinds read both cells at each comparison.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return orderedBefore(cell(a), cell(b)); });
}

void ClientDataSet::requireActive() const
{
    if (!m_active)
        fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void ClientDataSet::first()
{
    requireActive();
    setRecNo(m_visible.empty() ? -1 : 0);
    m_eof = m_visible.empty();
}

void ClientDataSet::next()
{
    requireActive();
    // At the last row the cursor stays where it is and just the end mark is set, with no signal,
    // so the last record remains readable after a loop reaches the end.
    if (m_current + 1 < recordCount())
        setRecNo(m_current + 1);
    else
        m_eof = true;
}

void ClientDataSet::setRecNo(int row)
{
    // Positions out of range are ignored without an error, and -1 is accepted only when no row is
    // visible.
    if (row < -1 || row >= recordCount() || (row == -1 && !m_visible.empty()))
        return;
    // Done before the early return, so setting the current row again clears an end mark left by
    // next().
    m_eof = m_visible.empty();
    if (row == m_current)
        return;
    m_current = row;
    emit currentChanged(m_current);
}

int ClientDataSet::fieldIndex(const QString& name) const
{
    // Names match without regard to case, and the first match wins. The result is -1 if there is
    // none.
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

ClientField ClientDataSet::fieldByName(const QString& name) const
{
    const int index = fieldIndex(name);
    if (index < 0)
        fail(QStringLiteral("Field '%1' not found").arg(name));
    return ClientField(*this, index);
}

Variant ClientDataSet::value(int row, int field) const
{
    // Reading outside the rows or fields, or from a closed dataset, gives null, while setValue()
    // throws in those cases.
    if (!m_active || row < 0 || row >= recordCount() || field < 0 || field >= static_cast<int>(m_fields.size()))
        return Variant::null();
    const Variant v = m_store.value(static_cast<std::size_t>(m_visible[static_cast<std::size_t>(row)]),
                                    static_cast<std::size_t>(field));
    return v.isEmpty() ? Variant::null() : v; // an unfilled lookup reads as nothing
}

void ClientDataSet::setValue(int row, int field, const Variant& value)
{
    requireActive();
    if (row < 0 || row >= recordCount() || field < 0 || field >= static_cast<int>(m_fields.size()))
        fail(QStringLiteral("There is no row %1 or field %2 to change").arg(row).arg(field));
    const ClientFieldDef& f = m_fields[static_cast<std::size_t>(field)];
    if (f.lookup)
        fail(QStringLiteral("Field '%1' cannot be modified").arg(f.name));
    // Conversion and the length check come before the store is touched, so a rejected value leaves
    // the cell and the change count as they were.
    Variant converted = convertForKind(f.kind, value);
    // A size of 0 sets no limit. Length is counted in UTF-16 units, so a character outside the
    // basic plane counts as two.
    if (f.kind == wire::FieldKind::String && f.size > 0 && converted.type() == Variant::Type::String &&
        converted.toText().size() > f.size)
        fail(QStringLiteral("The text for field %1 is longer than %2 characters").arg(f.name).arg(f.size));
    m_store.setValue(static_cast<std::size_t>(m_visible[static_cast<std::size_t>(row)]),
                     static_cast<std::size_t>(field), converted);
    // Counts calls, even when the value is the same, and any count above 0 blocks refresh(). The
    // row keeps its place: sorting, filtering and lookups are not run again for the edit.
    ++m_changeCount;
    emit valueChanged(row, field);
}

void ClientDataSet::setFilter(const QString& filter)
{
    if (m_active && m_filtered) {
        FilterExpression bound = boundFilter(filter); // throws, keeping the filter in force
        // The text must be stored before the rebuild, which binds the filter from it once more.
        m_filterText = filter;
        m_filter = std::move(bound);
        rebuildVisible(true);
        emit layoutChanged();
        emit currentChanged(m_current);
        return;
    }
    // Nothing is parsed while the filter is off or the dataset closed, so a faulty text is
    // reported later, when it is first bound.
    m_filterText = filter;
}

void ClientDataSet::setFiltered(bool filtered)
{
    if (filtered == m_filtered) {
        if (m_active && !filtered)
            first(); // switching off moves to the first row even when nothing was filtered
        return;
    }
    if (m_active && filtered)
        m_filter = boundFilter(m_filterText); // throws, leaving the filter off
    // On a closed dataset just the flag changes, and the next load applies the filter.
    m_filtered = filtered;
    if (!m_active)
        return;
    rebuildVisible(true);
    emit layoutChanged();
    emit currentChanged(m_current);
}

void ClientDataSet::setIndexFieldNames(const QString& field)
{
    // A closed dataset takes the name unchecked, and a wrong one then makes the next load fail. An
    // empty name returns to store order.
    if (m_active && !field.isEmpty() && fieldIndex(field) < 0)
        fail(QStringLiteral("Field '%1' not found").arg(field));
    m_indexField = field;
    if (!m_active)
        return;
    // Passing false keeps the cursor on its record while the rows around it are reordered.
    rebuildVisible(false);
    emit layoutChanged();
    emit currentChanged(m_current);
}

} // namespace clientdata
