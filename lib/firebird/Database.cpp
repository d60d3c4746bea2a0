/*
 * Attaches to a Firebird database through a client library loaded by name, and lets go of it
 * again. open() loads the library, encodes the database name, packs login and settings into a
 * parameter block and hands both to the provider. The attachment it gets back is what ping() and
 * the users of attachment() work on. create() and setSweepInterval() take the same path with
 * objects of their own and touch no Database instance. A successful detach also gives up the
 * interface, so release() is called only after a failed one.
 */
#include "firebird/Database.h"

#include "firebird/ClientLibrary.h"
#include "firebird/Error.h"
#include "firebird/Status.h"

#include <QFile>
#include <optional>

namespace fb {

namespace {

// The parameter block; the builder is disposed however this ends.
class ParameterBlock {
public:
    ParameterBlock(ClientLibrary& client, const ConnectionParams& params, bool creating,
                   std::optional<unsigned> sweepInterval = {})
        : m_client(client)
    {
        Status status(client);
        m_builder = client.util()->getXpbBuilder(status.get(), Firebird::IXpbBuilder::DPB, nullptr, 0);
        status.check();
        add(status, isc_dpb_user_name, params.userName);
        if (!params.password.isEmpty())
            add(status, isc_dpb_password, params.password);
        add(status, isc_dpb_lc_ctype, QStringLiteral("UTF8"));
        m_builder->insertInt(status.get(), isc_dpb_sql_dialect, params.sqlDialect);
        if (creating)
            add(status, isc_dpb_set_db_charset, QStringLiteral("UTF8"));
        if (!params.clientConfig.isEmpty())
            add(status, isc_dpb_config, params.clientConfig);
        // An interval of 0 is a real setting and is sent; only a missing one leaves the database's
        // own interval alone.
        if (sweepInterval)
            m_builder->insertInt(status.get(), isc_dpb_sweep_interval, static_cast<int>(*sweepInterval));
        status.check();
    }
    ~ParameterBlock()
    {
        if (m_builder)
            m_builder->dispose();
    }
    ParameterBlock(const ParameterBlock&) = delete;
    ParameterBlock& operator=(const ParameterBlock&) = delete;

    unsigned length()
    {
        Status status(m_client);
        return m_builder->getBufferLength(status.get());
    }
    const unsigned char* buffer()
    {
        Status status(m_client);
        return m_builder->getBuffer(status.get());
    }

private:
    void add(Status& status, unsigned char tag, const QString& value)
    {
        m_builder->insertString(status.get(), tag, value.toUtf8().constData());
    }

    ClientLibrary& m_client;
    Firebird::IXpbBuilder* m_builder = nullptr;
};

QByteArray fileName(const ConnectionParams& params)
{
    if (params.databaseName.isEmpty())
        throw Error(QStringLiteral("No database name is set"));
    // A server path is sent as it stands; a local one must match the file system's encoding.
    return params.throughServer() ? params.databaseName.toUtf8() : QFile::encodeName(params.databaseName);
}

// For an attachment made only for what its parameter block did.
void detachAtOnce(ClientLibrary& client, Firebird::IAttachment* attachment)
{
    Status status(client);
    attachment->detach(status.get());
    if (status.failed()) {
        attachment->release();
        status.raise();
    }
}

} // namespace

Database::Database(ConnectionParams params)
    : m_params(std::move(params))
{
}

Database::~Database()
{
    if (m_attachment) {
        Status status(*m_client);
        m_attachment->detach(status.get());
        // A destructor must not throw, so a failed detach is not reported here as it is in
        // close().
        if (status.failed())
            m_attachment->release();
    }
}

void Database::open()
{
    if (m_attachment)
        return;
    m_client = ClientLibrary::load(m_params.libraryName);
    const QByteArray name = fileName(m_params);
    ParameterBlock dpb(*m_client, m_params, false);
    Status status(*m_client);
    Firebird::IAttachment* attachment =
        m_client->provider()->attachDatabase(status.get(), name.constData(), dpb.length(), dpb.buffer());
    status.check();
    // Stored only after the check, so a failed attach leaves the object unconnected and open() can
    // be tried again.
    m_attachment = attachment;
}

void Database::close()
{
    if (!m_attachment)
        return;
    Status status(*m_client);
    m_attachment->detach(status.get());
    // When the detach fails, this throws with the attachment and the kept objects still in place,
    // so connected() stays true.
    status.check();
    m_attachment = nullptr;
    m_untilDetached.clear();
}

void Database::reattach()
{
    // Emptied before anything can fail: open() returns at once while an attachment is set, and if
    // it throws, the object is left unconnected.
    if (Firebird::IAttachment* old = std::exchange(m_attachment, nullptr)) {
        Status status(*m_client);
        old->detach(status.get());
        if (status.failed())
            old->release();
    }
    // These objects may be called back until the detach, so they go after it and before a new
    // attachment collects its own.
    m_untilDetached.clear();
    open();
}

void Database::keepUntilDetached(std::shared_ptr<void> object)
{
    if (m_attachment)
        m_untilDetached.push_back(std::move(object));
}

void Database::ping()
{
    Status status(client());
    attachment()->ping(status.get());
    status.check();
}

void Database::create(const ConnectionParams& params)
{
    // Declared first so that it goes last: the block below keeps a reference to it and disposes
    // its builder at the end.
    auto client = ClientLibrary::load(params.libraryName);
    const QByteArray name = fileName(params);
    ParameterBlock dpb(*client, params, true);
    Status status(*client);
    Firebird::IAttachment* attachment =
        client->provider()->createDatabase(status.get(), name.constData(), dpb.length(), dpb.buffer());
    status.check();
    detachAtOnce(*client, attachment);
}

// The attach itself carries the interval in its parameter block, so no statement runs and the
// attachment can go at once.
void Database::setSweepInterval(const ConnectionParams& params, unsigned interval)
{
    auto client = ClientLibrary::load(params.libraryName);
    const QByteArray name = fileName(params);
    ParameterBlock dpb(*client, params, false, interval);
    Status status(*client);
    Firebird::IAttachment* attachment =
        client->provider()->attachDatabase(status.get(), name.constData(), dpb.length(), dpb.buffer());
    status.check();
    detachAtOnce(*client, attachment);
}

// Still answers after close(), which leaves the library loaded; attachment() is the one that
// throws then.
ClientLibrary& Database::client() const
{
    if (!m_client)
        throw Error(QStringLiteral("The database is not connected"));
    return *m_client;
}

Firebird::IAttachment* Database::attachment() const
{
    if (!m_attachment)
        throw Error(QStringLiteral("The database is not connected"));
    return m_attachment;
}

} // namespace fb
