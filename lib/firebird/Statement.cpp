/*
 * Runs one SQL text at a time, keeping its parameter values and its prepared form between runs.
 * execute() starts the transaction if needed, prepares on first use, binds the values, then opens
 * a cursor or runs the statement directly. m_eof tells next() and value() whether there is a
 * current row; close() sets it, and the transaction calls close() when it ends.
 */
#include "firebird/Statement.h"

#include "firebird/Error.h"
#include "firebird/PreparedStatement.h"

namespace fb {

using core::Variant;

Statement::Statement(Transaction& transaction)
    : m_transaction(transaction)
{
    m_transaction.addMember(this);
}

Statement::~Statement()
{
    m_transaction.removeMember(this);
    close();
}

void Statement::attachmentGone()
{
    // The cursor goes before the statement it belongs to. The SQL and parameters stay, so a later
    // execute() prepares afresh.
    close();
    m_prepared.reset();
}

void Statement::setSql(const QString& sql)
{
    close();
    // The same text keeps its prepared statement, but the parameter values are cleared either way.
    if (sql != m_sql)
        m_prepared.reset();
    m_sql = sql;
    m_params.clear();
}

void Statement::setParam(const QString& name, const Variant& value) { m_params.insert(name.toUpper(), value); }

void Statement::execute()
{
    close();
    m_transaction.start();
    if (!m_prepared)
        m_prepared = std::make_unique<PreparedStatement>(m_transaction, m_sql);
    m_prepared->bind([this](const QString& name) {
        // Keys are upper case, so :Id in the SQL finds a value set as "ID".
        auto it = m_params.constFind(name.toUpper());
        if (it == m_params.constEnd())
            throw Error(QStringLiteral("Parameter %1 has no value").arg(name));
        return *it;
    });
    if (m_prepared->returnsRows()) {
        m_prepared->openCursor(m_transaction);
        // The first row is fetched at once, so an empty result shows as eof() straight away.
        m_eof = !m_prepared->fetch();
    } else {
        m_prepared->execute(m_transaction);
        // An EXECUTE PROCEDURE or RETURNING fills one output row.
        m_eof = m_prepared->output()->columns().empty();
    }
}

std::uint64_t Statement::rowsAffected()
{
    if (!m_prepared)
        return 0;
    return m_prepared->affectedRows();
}

void Statement::next()
{
    if (m_prepared && !m_eof)
        m_eof = !m_prepared->fetch();
}

Variant Statement::value(const QString& column) const
{
    if (!m_prepared || m_eof)
        throw Error(QStringLiteral("The statement has no current row"));
    const auto& columns = m_prepared->output()->columns();
    // When two columns share a name, the first is returned.
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(column, Qt::CaseInsensitive) == 0)
            return m_prepared->value(i);
    throw Error(QStringLiteral("Field '%1' not found").arg(column));
}

void Statement::close()
{
    if (m_prepared)
        m_prepared->closeCursor();
    m_eof = true;
}

} // namespace fb
