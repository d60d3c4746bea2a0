/*
 * Prepares SQL with :NAME parameters and runs it through an input and an output message. The
 * constructor rewrites the names to ? marks, and describe() sizes the buffers from the metadata
 * the engine returns. bind() then fills the input buffer, which execute() and openCursor() hand to
 * the engine, so it has to come before them whenever there are parameters. Rows reach the output
 * buffer directly from execute(), or through fetch() from an open cursor. Opening, executing and
 * destroying first close a cursor that is still open.
 */
#include "firebird/PreparedStatement.h"

#include "firebird/ClientLibrary.h"
#include "firebird/Database.h"
#include "firebird/Error.h"
#include "firebird/SqlText.h"
#include "firebird/Status.h"
#include "firebird/Transaction.h"

namespace fb {

PreparedStatement::PreparedStatement(Transaction& transaction, const QString& sql)
    : m_client(transaction.database().client())
    , m_fetchStatus(std::make_unique<Status>(m_client))
    , m_sql(sql)
{
    const PositionalSql positional = toPositional(sql);
    m_parameterNames = positional.names;
    const QByteArray text = positional.sql.toUtf8();
    Database& database = transaction.database();

    Status status(m_client);
    m_statement = database.attachment()->prepare(status.get(), transaction.handle(), static_cast<unsigned>(text.size()),
                                                 text.constData(), static_cast<unsigned>(database.params().sqlDialect),
                                                 Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    // Checked outside the try: after a failed prepare there is no statement to free.
    status.check();
    try {
        describe(sql);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the statement is given
        // back here. A successful free() also drops the interface; release() is for when it fails.
        m_statement->free(status.get());
        if (status.failed())
            m_statement->release();
        m_statement = nullptr;
        throw;
    }
}

void PreparedStatement::describe(const QString& sql)
{
    Status status(m_client);
    const unsigned type = m_statement->getType(status.get());
    status.check();
    m_isSelect = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;

    Firebird::IMessageMetadata* input = m_statement->getInputMetadata(status.get());
    status.check();
    m_input = std::make_unique<Message>(m_client, input);
    input->release();
    Firebird::IMessageMetadata* output = m_statement->getOutputMetadata(status.get());
    status.check();
    m_output = std::make_unique<Message>(m_client, output);
    output->release();

    // A name used twice is listed twice, so :A + :A makes two columns and two names. A bare ? in
    // the SQL makes a column without a name: "X = ? AND Y = :Y" has two columns but one name and
    // is refused here. bind() relies on the two counts being equal.
    if (m_input->columns().size() != static_cast<std::size_t>(m_parameterNames.size()))
        throw Error(QStringLiteral("The statement has %1 parameters but %2 are named: %3")
                        .arg(m_input->columns().size())
                        .arg(m_parameterNames.size())
                        .arg(sql));
    m_inputBuffer.assign(m_input->length(), 0);
    m_outputBuffer.assign(m_output->length(), 0);
    // Must be as long as m_outputBuffer, because fetch() swaps the two.
    m_fetchBuffer.assign(m_output->length(), 0);
}

PreparedStatement::~PreparedStatement()
{
    closeCursor();
    if (m_statement) {
        Status status(m_client);
        m_statement->free(status.get());
        if (status.failed())
            m_statement->release();
    }
}

void PreparedStatement::bind(const std::function<core::Variant(const QString& name)>& valueOf)
{
    // Name i belongs to input column i, as describe() has checked. A repeated name is asked for
    // and written once per place. If valueOf or write() throws, the parameters before it already
    // hold their new values.
    for (qsizetype i = 0; i < m_parameterNames.size(); ++i) {
        const QString& name = m_parameterNames.at(i);
        m_input->write(m_inputBuffer.data(), static_cast<std::size_t>(i), valueOf(name),
                       QStringLiteral("parameter %1").arg(name));
    }
}

void PreparedStatement::execute(Transaction& transaction)
{
    closeCursor();
    Status status(m_client);
    // The engine writes a returned row straight into the output buffer; the fetch buffer plays no
    // part here.
    m_statement->execute(status.get(), transaction.handle(), m_input->metadata(), m_inputBuffer.data(),
                         m_output->metadata(), m_outputBuffer.data());
    status.check();
}

std::uint64_t PreparedStatement::affectedRows()
{
    Status status(m_client);
    const std::uint64_t n = m_statement->getAffectedRecords(status.get());
    status.check();
    return n;
}

void PreparedStatement::openCursor(Transaction& transaction)
{
    closeCursor();
    Status status(m_client);
    // The flags of 0 ask for a plain forward-only cursor.
    m_cursor = m_statement->openCursor(status.get(), transaction.handle(), m_input->metadata(), m_inputBuffer.data(),
                                       m_output->metadata(), 0);
    status.check();
}

bool PreparedStatement::fetch()
{
    if (!m_cursor)
        return false;
    // Fetched beside the output row, so that the end of data or an error leaves the last row
    // readable.
    const int result = m_cursor->fetchNext(m_fetchStatus->get(), m_fetchBuffer.data());
    m_fetchStatus->check();
    if (result == Firebird::IStatus::RESULT_OK) {
        // Swapping copies no row data. A pointer taken from row() earlier now points into the
        // buffer that the next fetch() overwrites.
        m_outputBuffer.swap(m_fetchBuffer);
        return true;
    }
    closeCursor();
    return false;
}

bool PreparedStatement::fetchInto(unsigned char* row)
{
    if (!m_cursor)
        return false;
    const int result = m_cursor->fetchNext(m_fetchStatus->get(), row);
    // check() clears the error before throwing, so the shared status can serve the next fetch.
    m_fetchStatus->check();
    if (result == Firebird::IStatus::RESULT_OK)
        return true;
    closeCursor();
    return false;
}

void PreparedStatement::closeCursor()
{
    if (!m_cursor)
        return;
    Status status(m_client);
    // A failure is not reported, since the destructor comes through here too. As with free(), a
    // successful close() drops the interface itself.
    m_cursor->close(status.get());
    if (status.failed())
        m_cursor->release();
    m_cursor = nullptr;
}

} // namespace fb
