#pragma once

// Internal: one prepared statement with :NAME parameters, its input and output messages and at most
// one open cursor. Used by DataSet and Statement; one thread at a time.

#include "core/Variant.h"
#include "firebird/Message.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace Firebird {
class IStatement;
class IResultSet;
} // namespace Firebird

namespace fb {

class Status;
class Transaction;

class PreparedStatement {
public:
    // Prepares in the transaction, which must be active. Throws fb::Error.
    PreparedStatement(Transaction& transaction, const QString& sql);
    ~PreparedStatement();
    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;

    const QString& sql() const { return m_sql; }
    const QStringList& parameterNames() const { return m_parameterNames; }
    const Message* input() const { return m_input.get(); }
    const Message* output() const { return m_output.get(); }
    bool returnsRows() const { return m_output && !m_output->columns().empty() && m_isSelect; }

    // Fills the parameters: valueOf is asked once per parameter, in order of appearance.
    void bind(const std::function<core::Variant(const QString& name)>& valueOf);

    // Runs a statement that opens no cursor; a singleton select fills the output row.
    void execute(Transaction& transaction);
    std::uint64_t affectedRows();

    void openCursor(Transaction& transaction);
    // Fetches into the output row; false at the end of data (the cursor is then closed, and the output
    // row is still the last one fetched).
    bool fetch();
    // The same into `row` (output()->length() bytes), the output row left as it was.
    bool fetchInto(unsigned char* row);
    void closeCursor();
    bool cursorOpen() const { return m_cursor != nullptr; }

    const unsigned char* row() const { return m_outputBuffer.data(); }
    core::Variant value(std::size_t column) const { return m_output->read(row(), column); }
    RawValue rawValue(std::size_t column) const { return m_output->readRaw(row(), column); }

private:
    void describe(const QString& sql);

    ClientLibrary& m_client;
    // For every fetch: the library makes a new status object each time one is asked for, which costs
    // more than fetching a short row.
    std::unique_ptr<Status> m_fetchStatus;
    QString m_sql;
    QStringList m_parameterNames;
    Firebird::IStatement* m_statement = nullptr;
    Firebird::IResultSet* m_cursor = nullptr;
    std::unique_ptr<Message> m_input;
    std::unique_ptr<Message> m_output;
    std::vector<unsigned char> m_inputBuffer;
    std::vector<unsigned char> m_outputBuffer;
    std::vector<unsigned char> m_fetchBuffer; // a fetch lands here, and becomes the output row if it found one
    bool m_isSelect = false;
};

} // namespace fb
