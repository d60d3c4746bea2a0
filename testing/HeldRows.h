#pragma once

// Another attachment's uncommitted change, as another program's would be: the rows its statement
// touches stay locked until commit() or rollback(), or until the object goes (rolled back). Not
// thread-safe; owns its attachment.

#include "firebird/Database.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

class HeldRows {
public:
    HeldRows(const fb::ConnectionParams& params, const QString& sql)
        : m_db(params)
    {
        m_db.open();
        m_transaction = std::make_unique<fb::Transaction>(m_db);
        m_statement = std::make_unique<fb::Statement>(*m_transaction);
        m_statement->setSql(sql);
        m_statement->execute();
    }
    void commit() { m_transaction->commit(); }
    void rollback() { m_transaction->rollback(); }

private:
    fb::Database m_db;
    std::unique_ptr<fb::Transaction> m_transaction;
    std::unique_ptr<fb::Statement> m_statement;
};
