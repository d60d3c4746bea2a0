#pragma once

// fibTrDef: a transaction on one Database, started and ended as a whole. Its parameter list takes the
// classic names ("write", "nowait", "rec_version", "read_committed", ...). Commit and rollback end the
// transaction and close every dataset and statement that works in it. Destroyed while active, it rolls
// back. Owned by its user; used by one thread at a time.

#include <QStringList>
#include <vector>

namespace Firebird {
class ITransaction;
}

namespace fb {

class Database;

// Something whose cursor lives in a transaction and must close when the transaction ends.
class TransactionMember {
public:
    virtual void transactionEnding() = 0;
    // The attachment its statements were prepared on is gone: they are dropped, to be prepared anew.
    virtual void attachmentGone() = 0;

protected:
    ~TransactionMember() = default;
};

class Transaction {
public:
    static QStringList defaultParams();

    // Throws fb::Error for a parameter name it does not know.
    explicit Transaction(Database& database, QStringList params = defaultParams());
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void start();
    void commit();
    void rollback();
    // Ends without asking more of a lost attachment: the members are closed and their statements
    // dropped, and the handle is let go whether or not the server can still roll it back.
    void abandon();
    bool active() const { return m_handle != nullptr; }
    Database& database() const { return m_database; }

    // For the other classes of this layer.
    Firebird::ITransaction* handle() const;
    void addMember(TransactionMember* member);
    void removeMember(TransactionMember* member);

private:
    void end(bool keepChanges);
    void closeMembers();

    Database& m_database;
    std::vector<unsigned char> m_tpb;
    Firebird::ITransaction* m_handle = nullptr;
    std::vector<TransactionMember*> m_members;
};

// Rolls the transaction back when it goes, unless commit() was called: the work of one attempt is
// either committed whole or undone, whatever ends it.
class CommitOrRollBack {
public:
    explicit CommitOrRollBack(Transaction& transaction)
        : m_transaction(transaction)
    {
    }
    ~CommitOrRollBack();
    CommitOrRollBack(const CommitOrRollBack&) = delete;
    CommitOrRollBack& operator=(const CommitOrRollBack&) = delete;
    void commit();

private:
    Transaction& m_transaction;
    bool m_committed = false;
};

} // namespace fb
