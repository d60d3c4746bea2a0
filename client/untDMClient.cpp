/*
 * Sets up the client's datasets over one shared server connection: five lists and the stock
 * journal, with their providers, fields and lookups. The constructor only describes them and
 * fetches nothing. open() makes the connection, whose afterConnect hook then opens the five lists;
 * RefreshAllDataSets fetches the same five again. The journal is wired to the same connection but
 * stays outside that group.
 */
#include "untDMClient.h"

namespace melnor {

using wire::FieldKind;

// Set and cleared by MelnorProgram, which owns the module; null outside its lifetime.
TdmdDMClient* dmdDMClient = nullptr;

TdmdDMClient::TdmdDMClient(const ClientSettings& settings, QObject* parent)
    : QObject(parent)
    , cdsTovar(QStringLiteral("cdsTovar"))
    , cdsClient(QStringLiteral("cdsClient"))
    , cdsZakupki(QStringLiteral("cdsZakupki"))
    , cdsPostavshik(QStringLiteral("cdsPostavshik"))
    , cdsProdaji(QStringLiteral("cdsProdaji"))
    , dsrTovar(QStringLiteral("dsrTovar"))
    , dsrClient(QStringLiteral("dsrClient"))
    , dsrZakupki(QStringLiteral("dsrZakupki"))
    , dsrPostavshik(QStringLiteral("dsrPostavshik"))
    , dsrProdaji(QStringLiteral("dsrProdaji"))
    , cdsJournal(QStringLiteral("cdsJournal"))
    , dsrJournal(QStringLiteral("dsrJournal"))
{
    setObjectName(QStringLiteral("dmdDMClient"));
    MySocketConnection.address = settings.address;
    MySocketConnection.port = settings.port;
    MySocketConnection.serverName = settings.serverName;
    MySocketConnection.serverGuid = settings.serverGuid;
    MySocketConnection.tls = {settings.caFile, settings.certificateFile, settings.keyFile};
    MySocketConnection.afterConnect = [this] { MySocketConnectionAfterConnect(); };
    // The setting is captured by value, because the hook runs when a connection is made and the
    // settings reference may be gone by then. An empty refusal lets the hook return; any other
    // text is thrown as the error.
    MySocketConnection.beforePlainHello = [plainTcp = settings.plainTcp](const QString& peer) {
        if (const QString refusal = plainTcpRefusal(peer, plainTcp); !refusal.isEmpty())
            throw core::Error(refusal);
    };

    // The table holds references, so the loop sets up the members themselves. Its order is also
    // the order in which the lists are opened and refreshed, since m_dataSets is filled from it.
    const struct {
        clientdata::ClientDataSet& dataSet;
        const char* provider;
        clientdata::DataSource& source;
    } lists[] = {{cdsTovar, "fibDSPTovar", dsrTovar},
                 {cdsClient, "fibDSPClient", dsrClient},
                 {cdsZakupki, "fibDSPZakupki", dsrZakupki},
                 {cdsPostavshik, "fibDSPvPostavshik", dsrPostavshik},
                 {cdsProdaji, "fibDSPProdaji", dsrProdaji}};
    for (const auto& l : lists) {
        l.dataSet.setRemoteServer(&MySocketConnection);
        m_dataSets.push_back(&l.dataSet);
        l.dataSet.setProviderName(QLatin1String(l.provider));
        l.source.setDataSet(&l.dataSet);
    }

    const auto integer = [](clientdata::ClientDataSet& ds, const char* name) {
        ds.addField(QLatin1String(name), FieldKind::Integer);
    };
    const auto text = [](clientdata::ClientDataSet& ds, const char* name, int size) {
        ds.addField(QLatin1String(name), FieldKind::String, size);
    };
    // Filter expressions for goods are built from these names as text, so a field renamed here
    // must be renamed in filterExpression too.
    integer(cdsTovar, "KODNOMENLATURA");
    text(cdsTovar, "NAIMENOVANIE", 150);
    text(cdsTovar, "EDIZM", 5);
    integer(cdsTovar, "CENA");
    integer(cdsTovar, "KOLICHESTVOOST");

    integer(cdsClient, "KODCLIENT");
    text(cdsClient, "NAIMENOVANIE", 150);
    text(cdsClient, "ADRES", 100);
    text(cdsClient, "TELEPHONE", 10);
    text(cdsClient, "CONTACTFACE", 100);
    text(cdsClient, "EMAIL", 50);

    // KODZAKUPKI is the key by which the journal finds a purchase row's document.
    integer(cdsZakupki, "KODZAKUPKI");
    cdsZakupki.addField(QStringLiteral("DATAOPERATION"), FieldKind::Date);
    integer(cdsZakupki, "KOLICHESTVO");
    integer(cdsZakupki, "SUMMA");
    integer(cdsZakupki, "KODNOMENLATURA");
    integer(cdsZakupki, "KODPOSTAVSHIK");
    text(cdsZakupki, "DOCUMENTZAKUPKI", 70);
    // One character wide: it holds the processed flag, which the storekeeper logic compares as
    // text.
    text(cdsZakupki, "ZAKUPKINASKLADE", 1);
    // A lookup takes the row's own code, finds the row with that code in another list, and shows a
    // field of it: a purchase with KODNOMENLATURA 12 shows the NAIMENOVANIE of goods row 12. The
    // size of 150 matches that source field.
    cdsZakupki.addLookupField(QStringLiteral("Tovar"), 150, QStringLiteral("KODNOMENLATURA"), &cdsTovar,
                              QStringLiteral("KODNOMENLATURA"), QStringLiteral("NAIMENOVANIE"));
    cdsZakupki.addLookupField(QStringLiteral("Postavshik"), 150, QStringLiteral("KODPOSTAVSHIK"), &cdsPostavshik,
                              QStringLiteral("KODPOSTAVSHIK"), QStringLiteral("NAIMENOVANIE"));

    // KODPRODAJI serves the journal's document lookup as KODZAKUPKI does for purchases.
    integer(cdsProdaji, "KODPRODAJI");
    integer(cdsProdaji, "KOLICHESTVO");
    integer(cdsProdaji, "SUMMA");
    integer(cdsProdaji, "KODCLIENT");
    cdsProdaji.addField(QStringLiteral("DATAOPERATION"), FieldKind::Date);
    integer(cdsProdaji, "KODNOMENLATURA");
    text(cdsProdaji, "DOCUMENTPRODAJI", 70);
    // The goods-name lookup's field object is cdsProdajiNaimNom; its field name is Nomenklatura.
    cdsProdaji.addLookupField(QStringLiteral("Nomenklatura"), 150, QStringLiteral("KODNOMENLATURA"), &cdsTovar,
                              QStringLiteral("KODNOMENLATURA"), QStringLiteral("NAIMENOVANIE"));
    // Clients are matched by KODCLIENT, the same field that the sales filter's second criterion
    // uses.
    cdsProdaji.addLookupField(QStringLiteral("Client"), 150, QStringLiteral("KODCLIENT"), &cdsClient,
                              QStringLiteral("KODCLIENT"), QStringLiteral("NAIMENOVANIE"));
    text(cdsProdaji, "PRODAJINASKLADE", 1);

    // The journal is wired by hand and not added to m_dataSets, so neither connecting nor
    // refreshing the lists fetches it; it has to be opened separately.
    cdsJournal.setRemoteServer(&MySocketConnection);
    cdsJournal.setProviderName(QStringLiteral("fibDSPJournal"));
    dsrJournal.setDataSet(&cdsJournal);
    // The provider gives the moves newest first; the window needs no key of its own to keep them so.
    integer(cdsJournal, "KODNOMENLATURA");
    // A full timestamp, not a date as in the lists: stockSteps places moves by the millisecond,
    // and several moves on one day need their own places.
    cdsJournal.addField(QStringLiteral("MOVEDAT"), FieldKind::Timestamp);
    integer(cdsJournal, "CHANGEQTY");
    integer(cdsJournal, "STOCKAFTER");
    text(cdsJournal, "CAUSE", 10);
    // Whether these two keys are null tells journalCause and journalDocument if a move names a
    // row, and of which list.
    integer(cdsJournal, "KODZAKUPKI");
    integer(cdsJournal, "KODPRODAJI");
    text(cdsJournal, "SERVERID", 32);
    text(cdsJournal, "SERVERHOST", 255);
    text(cdsJournal, "CLIENTADDRESS", 255);
    text(cdsJournal, "DBUSER", 63);
    // The document of the purchase or sales row a move names, from the lists as last fetched.
    cdsJournal.addLookupField(QStringLiteral("DocumentZakupki"), 70, QStringLiteral("KODZAKUPKI"), &cdsZakupki,
                              QStringLiteral("KODZAKUPKI"), QStringLiteral("DOCUMENTZAKUPKI"));
    // A sales row that the list does not hold leaves no document to show; journalDocument then
    // names the row alone.
    cdsJournal.addLookupField(QStringLiteral("DocumentProdaji"), 70, QStringLiteral("KODPRODAJI"), &cdsProdaji,
                              QStringLiteral("KODPRODAJI"), QStringLiteral("DOCUMENTPRODAJI"));
}

// Runs as the connection's afterConnect hook. If one list fails to open, the exception leaves the
// loop and the lists after it are not opened.
void TdmdDMClient::MySocketConnectionAfterConnect()
{
    for (clientdata::ClientDataSet* ds : m_dataSets)
        ds->open();
}

void TdmdDMClient::open()
{
    // Only a secure-connection failure is reworded, and it leaves as a ConnectionError, so callers
    // need no separate handler for it. Other exceptions pass through unchanged.
    try {
        MySocketConnection.open();
    } catch (const remote::SecureConnectionError& e) {
        throw remote::ConnectionError(secureConnectionFailure(e.message()));
    }
}

void TdmdDMClient::RefreshAllDataSets()
{
    // Goes through the lists in table order; an exception from one leaves the later ones with the
    // rows they had.
    for (clientdata::ClientDataSet* ds : m_dataSets)
        ds->refresh();
}

} // namespace melnor
