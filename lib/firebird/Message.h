#pragma once

// Internal: the layout of a statement's input or output message, and the reading and writing of
// automation values in a message buffer. Built once per prepared statement; used by one thread.

#include "automation/Variant.h"
#include "firebird/Field.h"

#include <QString>
#include <vector>

namespace Firebird {
class IMessageMetadata;
}

namespace fb {

class ClientLibrary;

struct Column {
    QString name;     // the alias, as a field is known
    QString relation; // the table, empty for expressions
    QString origin;   // relation.column, empty for expressions
    unsigned sqlType = 0;
    int scale = 0;
    unsigned length = 0; // bytes
    unsigned charSet = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    FieldType fieldType = FieldType::Text;
    int characters = 0; // for texts: the size in characters

    FieldDef fieldDef() const;
};

class Message {
public:
    // Takes a reference to the metadata; throws fb::Error for a column type this layer does not handle.
    Message(ClientLibrary& client, Firebird::IMessageMetadata* metadata);
    ~Message();
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    Firebird::IMessageMetadata* metadata() const { return m_metadata; }
    const std::vector<Column>& columns() const { return m_columns; }
    unsigned length() const { return m_length; }

    automation::Variant read(const unsigned char* buffer, std::size_t column) const;
    // `what` names the value in errors (a parameter or field name).
    void write(unsigned char* buffer, std::size_t column, const automation::Variant& value,
               const QString& what) const;

private:
    Firebird::IMessageMetadata* m_metadata;
    std::vector<Column> m_columns;
    unsigned m_length = 0;
};

} // namespace fb
