#pragma once

// A one-off statement (fibQtmp): any SQL with :NAME parameters, run in a transaction that it starts
// when needed; a select leaves its first row current. Closed by a commit or rollback of the
// transaction. Owned by its user; one thread at a time. The transaction must outlive it.

#include "core/Variant.h"
#include "firebird/Transaction.h"

#include <QHash>
#include <QString>
#include <memory>

namespace fb {

class PreparedStatement;

class Statement final : private TransactionMember {
public:
    explicit Statement(Transaction& transaction);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void setSql(const QString& sql);
    const QString& sql() const { return m_sql; }
    void setParam(const QString& name, const core::Variant& value);

    // Runs the statement. Throws fb::Error with the database's message.
    void execute();
    std::uint64_t rowsAffected();

    // For a select: the current row, and moving on through the result.
    bool eof() const { return m_eof; }
    void next();
    core::Variant value(const QString& column) const;
    void close();

private:
    void transactionEnding() override { close(); }
    void attachmentGone() override;

    Transaction& m_transaction;
    QString m_sql;
    QHash<QString, core::Variant> m_params; // keys upper case
    std::unique_ptr<PreparedStatement> m_prepared;
    bool m_eof = true;
};

} // namespace fb
