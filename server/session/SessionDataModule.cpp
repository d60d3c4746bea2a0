/*
 * Sets up a session's datasets and keeps its database attachment usable between calls. The
 * constructor stores the SQL and field definitions, then opens the connection, starts the
 * transaction and marks the attachment, in that order, since each of these steps needs the one
 * before. Around a call, checkAttachment comes first and used afterwards: used records the time
 * and any failure, and checkAttachment reads both to decide whether to ping. A lost attachment
 * goes through reattach, which starts and marks anew.
 */
#include "session/SessionDataModule.h"

#include "changes/ChangeEvents.h"
#include "firebird/Error.h"
#include "session/TableStatements.h"

namespace tarvik {

namespace {

void storeStatements(fb::DataSet& dataSet, const TableStatements& s)
{
    dataSet.setSelectSql(s.select);
    dataSet.setInsertSql(s.insert);
    dataSet.setUpdateSql(s.update);
    dataSet.setDeleteSql(s.remove);
    dataSet.setRefreshSql(s.refresh);
}

fb::FieldDef integerField(const char* name) { return {QLatin1String(name), fb::FieldType::Integer, 0, false, {}}; }
fb::FieldDef textField(const char* name, int size)
{
    return {QLatin1String(name), fb::FieldType::Text, size, true, {}};
}

QStringList columns(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names)
        list << QLatin1String(name);
    return list;
}

} // namespace

QString SessionDataModule::usersSelect() { return QStringLiteral("SELECT * FROM TabUser"); }
QString SessionDataModule::logonHistorySelect() { return QStringLiteral("SELECT * FROM TabLogOnHistory"); }

SessionDataModule::SessionDataModule(const fb::ConnectionParams& params, const QString& clientAddress)
    : fibDB(params)
    , fibTrDef(fibDB)
    , fibDSTovar(QStringLiteral("fibDSTovar"), fibTrDef)
    , fibDSClient(QStringLiteral("fibDSClient"), fibTrDef)
    , fibDSPostavshik(QStringLiteral("fibDSPostavshik"), fibTrDef)
    , fibDSZakupli(QStringLiteral("fibDSZakupli"), fibTrDef)
    , fibDSProdaji(QStringLiteral("fibDSProdaji"), fibTrDef)
    , fibDSUsr(QStringLiteral("fibDSUsr"), fibTrDef)
    , fibDSLog(QStringLiteral("fibDSLog"), fibTrDef)
    , fibDSTeacher(QStringLiteral("fibDSTeacher"), fibTrDef)
    , fibDSJournal(QStringLiteral("fibDSJournal"), fibTrDef)
    , fibQtmp(fibTrDef)
    , m_clientAddress(clientAddress)
{
    storeStatements(fibDSTovar,
                    tableStatements(QStringLiteral("NOMENKLATURA"),
                                    columns({"KODNOMENLATURA", "NAIMENOVANIE", "EDIZM", "CENA", "KOLICHESTVOOST"})));
    fibDSTovar.setFieldDefs({integerField("KODNOMENLATURA"), textField("NAIMENOVANIE", 150), textField("EDIZM", 5),
                             integerField("CENA"), integerField("KOLICHESTVOOST")});

    // Clients and suppliers have the same columns except for the key's name.
    const auto partner = [](const char* key) {
        return columns({key, "NAIMENOVANIE", "ADRES", "TELEPHONE", "CONTACTFACE", "EMAIL"});
    };
    storeStatements(fibDSClient, tableStatements(QStringLiteral("CLIENTS"), partner("KODCLIENT")));
    fibDSClient.setFieldDefs({integerField("KODCLIENT"), textField("NAIMENOVANIE", 150), textField("ADRES", 100),
                              textField("TELEPHONE", 10), textField("CONTACTFACE", 100), textField("EMAIL", 50)});
    storeStatements(fibDSPostavshik, tableStatements(QStringLiteral("POSTAVSHIKI"), partner("KODPOSTAVSHIK")));

    storeStatements(fibDSZakupli,
                    tableStatements(QStringLiteral("ZAKUPKI"),
                                    columns({"KODZAKUPKI", "DATAOPERATION", "KOLICHESTVO", "SUMMA", "KODNOMENLATURA",
                                             "KODPOSTAVSHIK", "DOCUMENTZAKUPKI", "ZAKUPKINASKLADE"})));
    storeStatements(fibDSProdaji,
                    tableStatements(QStringLiteral("PRODAJI"),
                                    columns({"KODPRODAJI", "KOLICHESTVO", "SUMMA", "KODCLIENT", "DATAOPERATION",
                                             "KODNOMENLATURA", "DOCUMENTPRODAJI", "PRODAJINASKLADE"})));

    // No insert, delete or refresh is stored here: the one change this dataset has a statement for
    // is a user's status.
    fibDSUsr.setSelectSql(usersSelect());
    fibDSUsr.setUpdateSql(QStringLiteral("UPDATE TabUser SET UserStatus=:UserStatus WHERE userID=:userID"));

    TableStatements history = tableStatements(QStringLiteral("TABLOGONHISTORY"),
                                              columns({"LOGID", "USERID", "LOGIP", "TIMEBEGIN", "TIMEEND"}));
    // Replaces the generated select before the statements are stored, so that the dataset starts
    // with the very text logonHistorySelect gives to callers.
    history.select = logonHistorySelect();
    storeStatements(fibDSLog, history);

    // The index on (goods, move) in descending order gives the newest moves first without a sort.
    fibDSJournal.setSelectSql(QStringLiteral(
        "SELECT KODNOMENLATURA, MOVENO, MOVEDAT, CHANGEQTY, STOCKAFTER, CAUSE, KODZAKUPKI, KODPRODAJI, SERVERID, "
        "SERVERHOST, CLIENTADDRESS, DBUSER FROM STOCKJOURNAL WHERE KODNOMENLATURA = :KODNOMENLATURA "
        "ORDER BY KODNOMENLATURA DESC, MOVENO DESC"));

    fibDB.open();
    fibTrDef.start();
    ChangeEvents::markAttachment(fibQtmp, clientAddress);
}

void SessionDataModule::checkAttachment()
{
    // Back-to-back calls pay nothing for it; a ping is one round trip after a pause.
    if (!m_suspect && std::chrono::steady_clock::now() - m_lastUse < std::chrono::seconds(1))
        return;
    // At 400 ms after a good call there is no ping; after a failed one, or from a full second on,
    // there is.
    try {
        fibDB.ping();
    } catch (const fb::Error& e) {
        if (!e.isConnectionLost())
            throw;
        reattach();
    }
    // Reached only after a ping that worked or a finished reattach. A throw above leaves a
    // standing suspicion in place, so the next check asks again.
    m_suspect = false;
}

void SessionDataModule::used(bool failed)
{
    m_lastUse = std::chrono::steady_clock::now();
    // A later success does not clear an earlier failure; only checkAttachment does, once the
    // attachment has answered or been renewed.
    m_suspect = m_suspect || failed;
}

void SessionDataModule::reattach()
{
    // The old transaction belonged to the lost attachment, so it is given up before the connection
    // is renewed, and a new one starts afterwards. The mark was made on the old attachment too and
    // is made again, with the client's address kept for this.
    fibTrDef.abandon();
    fibDB.reattach();
    fibTrDef.start();
    ChangeEvents::markAttachment(fibQtmp, m_clientAddress);
}

} // namespace tarvik
