/*
 * Owns a Firebird transaction handle, which exists from start() until the transaction ends, and
 * tells its registered members before it goes. Members close their cursors first, while the handle
 * is still valid, and then the commit or rollback is made. The same object can be started again
 * afterwards with the parameter block built in the constructor. CommitOrRollBack ties the outcome
 * to a scope.
 */
#include "firebird/Transaction.h"

#include "firebird/ClientLibrary.h"
#include "firebird/Database.h"
#include "firebird/Error.h"
#include "firebird/Status.h"

#include <algorithm>

namespace fb {

namespace {

// Translates names to tags in the order given, after the version byte: the four default parameters
// make a block of five bytes. Case and surrounding spaces do not matter. An unknown name throws,
// so a Transaction with a misspelt parameter is not constructed.
std::vector<unsigned char> parameterBlock(const QStringList& params)
{
    static const struct {
        const char* name;
        unsigned char tag;
    } known[] = {{"read", isc_tpb_read},
                 {"write", isc_tpb_write},
                 {"wait", isc_tpb_wait},
                 {"nowait", isc_tpb_nowait},
                 {"rec_version", isc_tpb_rec_version},
                 {"no_rec_version", isc_tpb_no_rec_version},
                 {"read_committed", isc_tpb_read_committed},
                 {"concurrency", isc_tpb_concurrency},
                 {"consistency", isc_tpb_consistency}};
    std::vector<unsigned char> tpb{isc_tpb_version3};
    for (const QString& param : params) {
        const QString name = param.trimmed().toLower();
        auto it = std::find_if(std::begin(known), std::end(known),
                               [&](const auto& k) { return name == QLatin1String(k.name); });
        if (it == std::end(known))
            throw Error(QStringLiteral("Unknown transaction parameter \"%1\"").arg(param));
        tpb.push_back(it->tag);
    }
    return tpb;
}

} // namespace

QStringList Transaction::defaultParams()
{
    return {QStringLiteral("write"), QStringLiteral("nowait"), QStringLiteral("rec_version"),
            QStringLiteral("read_committed")};
}

Transaction::Transaction(Database& database, QStringList params)
    : m_database(database)
    , m_tpb(parameterBlock(params))
{
}

Transaction::~Transaction()
{
    closeMembers();
    if (m_handle) {
        Status status(m_database.client());
        // Errors are dropped, as a destructor must not throw. A successful rollback gives up the
        // interface itself, so release() is called only after a failed one.
        m_handle->rollback(status.get());
        if (status.failed())
            m_handle->release();
    }
}

void Transaction::abandon()
{
    // Two passes: the members first close their cursors, then drop what they prepared on the
    // attachment.
    closeMembers();
    for (TransactionMember* member : m_members)
        member->attachmentGone();
    // Cleared before the rollback, so whatever that reports, the object no longer counts as
    // started.
    if (Firebird::ITransaction* handle = std::exchange(m_handle, nullptr)) {
        Status status(m_database.client());
        handle->rollback(status.get());
        if (status.failed())
            handle->release();
    }
}

void Transaction::start()
{
    // Does nothing when already active, which lets Statement::execute() call it on every run.
    if (m_handle)
        return;
    Firebird::IAttachment* attachment = m_database.attachment();
    Status status(m_database.client());
    Firebird::ITransaction* handle =
        attachment->startTransaction(status.get(), static_cast<unsigned>(m_tpb.size()), m_tpb.data());
    // Checked before the handle is stored, so a failed start leaves the transaction inactive.
    status.check();
    m_handle = handle;
}

void Transaction::commit() { end(true); }

void Transaction::rollback() { end(false); }

void Transaction::end(bool keepChanges)
{
    if (!m_handle)
        throw Error(QStringLiteral("The transaction is not active"));
    closeMembers();
    Status status(m_database.client());
    if (keepChanges)
        m_handle->commit(status.get());
    else
        m_handle->rollback(status.get());
    // On failure this throws with m_handle still set: the transaction stays active, and the caller
    // can still roll back. The members are closed by then in either case.
    status.check();
    m_handle = nullptr;
}

Firebird::ITransaction* Transaction::handle() const
{
    if (!m_handle)
        throw Error(QStringLiteral("The transaction is not active"));
    return m_handle;
}

void Transaction::addMember(TransactionMember* member) { m_members.push_back(member); }

void Transaction::removeMember(TransactionMember* member)
{
    m_members.erase(std::remove(m_members.begin(), m_members.end(), member), m_members.end());
}

void Transaction::closeMembers()
{
    // A member must not add or remove members from this call, as that would invalidate the loop's
    // iterators.
    for (TransactionMember* member : m_members)
        member->transactionEnding();
}

CommitOrRollBack::~CommitOrRollBack()
{
    // A commit() that threw left m_committed false, so its work is rolled back here. The
    // destructor may be running because of another exception, and a second one escaping would end
    // the program.
    if (!m_committed && m_transaction.active()) {
        try {
            m_transaction.rollback();
        } catch (const std::exception&) {
            // The connection is gone; the database drops the work itself.
        }
    }
}

void CommitOrRollBack::commit()
{
    m_transaction.commit();
    m_committed = true;
}

} // namespace fb
