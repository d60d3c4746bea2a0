#pragma once

// Internal: the layout of a statement's input or output message, and the reading and writing of
// automation values in a message buffer. Built once per prepared statement; used by one thread.

#include "core/Variant.h"
#include "firebird/Field.h"

#include <QByteArrayView>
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

// A value as it lies in a message, for handing on without making an automation value of it: null, a
// whole number, a floating-point number, a boolean, or a text as the UTF-8 that read() would turn into
// a string. Other for everything else (dates and times, texts that are not valid UTF-8): read() those.
// A text points into the message buffer and lives as long as its contents.
struct RawValue {
    enum class Kind { Null, Integer, Double, Boolean, Text, Other };
    Kind kind = Kind::Other;
    std::int64_t integer = 0;
    double real = 0;
    bool boolean = false;
    QByteArrayView text;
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

    core::Variant read(const unsigned char* buffer, std::size_t column) const;
    RawValue readRaw(const unsigned char* buffer, std::size_t column) const;
    // Whether the column's place can take the value: false for a text longer than it.
    bool holds(std::size_t column, const core::Variant& value) const;
    // `what` names the value in errors (a parameter or field name).
    void write(unsigned char* buffer, std::size_t column, const core::Variant& value, const QString& what) const;

private:
    Firebird::IMessageMetadata* m_metadata;
    std::vector<Column> m_columns;
    unsigned m_length = 0;
};

} // namespace fb
