#pragma once

// The database components of one client session: the connection fibDB, its one transaction fibTrDef,
// the datasets with their stored statements and field definitions, and the statement fibQtmp.
// Created from the server's database settings: the connection opens, the transaction starts and the
// attachment is named after this server for the change events (ChangeEvents.h) in the constructor,
// which throws fb::Error with the database's message when that fails. Owned by the session and used
// only on the session's thread. Destroying it rolls back an active transaction and closes the
// connection.

#include "firebird/DataSet.h"
#include "firebird/Database.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

#include <chrono>

namespace tarvik {

class SessionDataModule {
public:
    // `clientAddress`: the client's, for the stock journal; empty when the module serves none.
    explicit SessionDataModule(const fb::ConnectionParams& params, const QString& clientAddress = {});
    SessionDataModule(const SessionDataModule&) = delete;
    SessionDataModule& operator=(const SessionDataModule&) = delete;

    // Before a call or a fetch: after a failed call, or after a second without any, asks whether the
    // attachment still works, and attaches anew when it was lost (a restart of the database server,
    // say), so that the call goes through. Every call commits, so nothing of the session is lost
    // with the old attachment. Throws fb::Error when the database cannot be reached.
    void checkAttachment();
    // After a call or a fetch; `failed`: it ended on an error, which may have been the attachment's.
    void used(bool failed);

    // What fibDSUsr and fibDSLog read whenever the login is not narrowing them.
    static QString usersSelect();
    static QString logonHistorySelect();

    // Declared in the order they are built; destroyed in reverse, the connection last.
    fb::Database fibDB;
    fb::Transaction fibTrDef;
    fb::DataSet fibDSTovar;
    fb::DataSet fibDSClient;
    fb::DataSet fibDSPostavshik;
    fb::DataSet fibDSZakupli;
    fb::DataSet fibDSProdaji;
    fb::DataSet fibDSUsr;
    fb::DataSet fibDSLog;
    fb::DataSet fibDSTeacher;
    fb::DataSet fibDSJournal; // one goods row's stock moves, newest first (parameter KODNOMENLATURA)
    fb::Statement fibQtmp;

    const QString& clientAddress() const { return m_clientAddress; }

private:
    void reattach();

    const QString m_clientAddress;
    std::chrono::steady_clock::time_point m_lastUse = std::chrono::steady_clock::now();
    bool m_suspect = false;
};

} // namespace tarvik
