#pragma once

// A client dataset: the rows of one provider, fetched whole from its row source (the client
// connection) and kept here (also while the connection is closed), with declared or delivered fields,
// lookup fields filled from other datasets when rows are read, a cursor over the rows shown, a filter
// expression, an ordering by one field, and in-place edits that stay in this copy. No widgets; lives
// on the client's UI thread and is used there only. Signals tell views what changed.

#include "clientdata/FilterExpression.h"
#include "clientdata/RowStore.h"
#include "core/Variant.h"
#include "wire/Protocol.h"
#include "wire/RowSource.h"

#include <QObject>
#include <QString>
#include <vector>

namespace clientdata {

class ClientDataSet;

struct ClientFieldDef {
    QString name;
    wire::FieldKind kind = wire::FieldKind::String;
    int size = 0;         // characters, for strings
    int displayWidth = 0; // characters shown by default; 0: from the size or the type
    QString origin;
    // A lookup field: lookupResultField of the lookupDataSet row whose lookupKeyField equals keyField.
    bool lookup = false;
    QString keyField;
    ClientDataSet* lookupDataSet = nullptr;
    QString lookupKeyField;
    QString lookupResultField;
};

// A field of the dataset's current row.
class ClientField {
public:
    ClientField(const ClientDataSet& dataSet, int index)
        : m_dataSet(&dataSet)
        , m_index(index)
    {
    }
    const ClientFieldDef& def() const;
    core::Variant value() const; // Null when there is no current row
    bool isNull() const { return value().isNull(); }
    QString asString() const { return value().toText(); }
    std::int32_t asInteger() const { return value().toInt32(); }

private:
    const ClientDataSet* m_dataSet;
    int m_index;
};

class ClientDataSet : public QObject {
    Q_OBJECT

public:
    explicit ClientDataSet(const QString& name, QObject* parent = nullptr);
    ~ClientDataSet() override;

    // Where open() and refresh() fetch from; not owned, and it must outlive the dataset's use of it.
    void setRemoteServer(wire::RowSource* source) { m_source = source; }
    wire::RowSource* remoteServer() const { return m_source; }
    void setProviderName(const QString& provider) { m_provider = provider; }
    const QString& providerName() const { return m_provider; }
    // The values the provider's parameters take at every fetch (open, refresh); none by default.
    void setParams(wire::FetchParams params) { m_params = std::move(params); }
    const wire::FetchParams& params() const { return m_params; }

    // Declared fields, in order; with none declared the dataset takes the provider's columns.
    void addField(const QString& name, wire::FieldKind kind, int size = 0, int displayWidth = 0);
    void addLookupField(const QString& name, int size, const QString& keyField, ClientDataSet* lookupDataSet,
                        const QString& lookupKeyField, const QString& lookupResultField);

    // Fetches every row, unless already open. Throws the row source's error, core::Error for a
    // declared field the provider does not deliver, FilterError for a filter that does not fit; the
    // dataset then stays closed.
    void open();
    // Opens on rows fetched elsewhere.
    void load(wire::FetchedRows rows);
    void close();
    // Fetches every row again and fills the lookups anew; refused while in-place edits are pending.
    void refresh();
    bool active() const { return m_active; }

    // The cursor runs over the rows shown: in index order, through the filter.
    void first();
    void next();
    bool eof() const { return m_eof; }
    bool isEmpty() const { return m_visible.empty(); }
    int recordCount() const { return static_cast<int>(m_visible.size()); }
    int recNo() const { return m_current; } // 0-based; -1 with no rows
    void setRecNo(int row);

    const std::vector<ClientFieldDef>& fields() const { return m_fields; }
    int fieldIndex(const QString& name) const; // -1 when none; without regard to case
    ClientField fieldByName(const QString& name) const;
    core::Variant value(int row, int field) const; // row among those shown
    // The `resultField` of the first row held (shown or not) whose `keyField` equals `key`; Null when
    // none does. Throws core::Error for a field it does not have.
    core::Variant lookupValue(const QString& keyField, const core::Variant& key, const QString& resultField) const;
    // An in-place edit: stays in this copy of the rows. The value is converted to the field's type.
    void setValue(int row, int field, const core::Variant& value);
    int changeCount() const { return m_changeCount; }

    void setFilter(const QString& filter);
    const QString& filter() const { return m_filterText; }
    void setFiltered(bool filtered);
    bool filtered() const { return m_filtered; }
    void setIndexFieldNames(const QString& field);
    const QString& indexFieldNames() const { return m_indexField; }

signals:
    void layoutChanged(); // opened, closed, refetched, filtered or ordered anew
    void currentChanged(int row);
    void valueChanged(int row, int field);

private:
    class Loading;
    // Shows the rows of a fetch that has ended (throws for a declared field it lacked).
    void take(Loading& loading);
    [[noreturn]] void fail(const QString& message) const;
    void requireActive() const;
    std::vector<wire::FieldInfo> fieldInfos() const;
    void fillLookups();
    // Recomputes the rows shown; the current row stays on its row when it is still shown.
    void rebuildVisible(bool toFirst);
    FilterExpression boundFilter(const QString& text) const;
    void sortRows(std::vector<int>& order, std::size_t field) const;

    QString m_name;
    wire::RowSource* m_source = nullptr;
    QString m_provider;
    wire::FetchParams m_params;
    std::vector<ClientFieldDef> m_declared;

    bool m_active = false;
    std::vector<ClientFieldDef> m_fields;
    RowStore m_store;           // m_fields.size() columns
    std::vector<int> m_visible; // rows shown, by row number
    int m_current = -1;
    bool m_eof = true;
    int m_changeCount = 0;

    QString m_filterText;
    bool m_filtered = false;
    FilterExpression m_filter; // bound to m_fields while active and filtered
    QString m_indexField;
};

} // namespace clientdata
