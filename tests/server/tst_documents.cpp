/*
 * Runs whole-document receiving and shipping calls, and single stock calls, against a test server,
 * then checks what they left in the database. Each test starts from the same small fixture; calls
 * go through a client connection, while the results are read back as compact strings over a
 * separate database connection, so only committed work counts. The tests cover the rows a document
 * takes, the undoing of a document that fails midway, two sessions competing for the same rows,
 * and the journal kept of every stock change. A connection must be gone before a test counts
 * sessions or lets another program open the database file.
 */
#include "HeldRows.h"
#include "TarvikFixture.h"
#include "TestDatabase.h"
#include "TestValues.h"
#include "changes/ChangeEvents.h"
#include "firebird/Statement.h"
#include "remote/SocketConnection.h"
#include "session/untDRMServer.h"

#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <thread>

using automation::ComError;
using core::Variant;
using tarvik::SessionList;

namespace {

// Goods 2, 5 and 7 (stocks 10, 20, 30). Purchases: ПН-1 is rows 1 (goods 5, 4), 2 (goods 2, 3) and
// 3 (goods 7, received already); 4 is ПН-2; 5 is ПН-'4', with a quote. Sales: РН-1 is rows 1 (goods 5,
// 6) and 2 (goods 2, 1); 3 is РН-2.
const char* const documentFixture = R"(
    INSERT INTO NOMENKLATURA VALUES (2, 'Болт', 'шт', 5, 10);
    INSERT INTO NOMENKLATURA VALUES (5, 'Гайка', 'шт', 1, 20);
    INSERT INTO NOMENKLATURA VALUES (7, 'Шайба', 'шт', 1, 30);
    INSERT INTO CLIENTS (KODCLIENT, NAIMENOVANIE) VALUES (1, 'ООО «СтройДом»');
    INSERT INTO POSTAVSHIKI (KODPOSTAVSHIK, NAIMENOVANIE) VALUES (1, 'ООО «Метиз»');
    INSERT INTO ZAKUPKI VALUES (1, DATE '2026-12-01', 4, 4, 5, 1, 'ПН-1', NULL);
    INSERT INTO ZAKUPKI VALUES (2, DATE '2026-12-01', 3, 15, 2, 1, 'ПН-1', 'x');
    INSERT INTO ZAKUPKI VALUES (3, DATE '2026-12-01', 2, 2, 7, 1, 'ПН-1', 't');
    INSERT INTO ZAKUPKI VALUES (4, DATE '2026-12-02', 1, 5, 2, 1, 'ПН-2', NULL);
    INSERT INTO ZAKUPKI VALUES (5, DATE '2026-12-03', 7, 35, 2, 1, 'ПН-''4''', NULL);
    INSERT INTO PRODAJI VALUES (1, 6, 6, 1, DATE '2026-12-01', 5, 'РН-1', NULL);
    INSERT INTO PRODAJI VALUES (2, 1, 5, 1, DATE '2026-12-01', 2, 'РН-1', NULL);
    INSERT INTO PRODAJI VALUES (3, 5, 5, 1, DATE '2026-12-02', 7, 'РН-2', NULL);
    COMMIT;
)";
// What state() gives for the fixture as loaded: the three stocks, no flag on any of the three
// sales, and of the five purchases only row 2 ('x') and row 3 ('t') flagged. Change the fixture
// and this string has to change with it.
const char* const untouched = "2:10,5:20,7:30|~~~|~xt~~";

// The journal rows the fixture itself leaves: the goods as added, the received row as entered.
const QStringList fixtureMoves{QStringLiteral("2:10:10:NEW"), QStringLiteral("5:20:20:NEW"),
                               QStringLiteral("7:30:30:NEW"), QStringLiteral("7:0:30:ENTERED:z3")};

} // namespace

class TestDocuments : public QObject, TarvikFixture {
    Q_OBJECT

private slots:
    // Runs before every test row, so stocks, flags and journal start afresh and no test depends on
    // the order of the others.
    void init() { setUp(QString::fromUtf8(documentFixture)); }
    void cleanup()
    {
        // The count is taken after the teardown: a session still listed then has outlived both its
        // test and its server.
        tearDown();
        QCOMPARE(SessionList().count(), 0);
    }
    void wholeDocumentIsOneCall_data();
    void wholeDocumentIsOneCall();
    void failureInTheMiddleChangesNothing_data();
    void failureInTheMiddleChangesNothing();
    void conflictOutlastingTheWaitChangesNothing();
    void oneDocumentFromTwoSessionsCountsEachRowOnce();
    void documentsSharingGoodsInOppositeOrderBothFinish();
    void everyStockMoveIsJournaled();
    void historyOfOneGoodsRow();

private:
    // "goods:stock" of every goods row, then the sales and the purchase flags ("~" for NULL).
    QString state() const;
    // "goods:change:after:CAUSE[:zROW|:pROW][:us|:other]" of each journal row but the first `after`, oldest first;
    // "us" for a row this server's session wrote from 127.0.0.1.
    QStringList moves(int after = 0) const;
    // A document of `rows` purchase rows from code `first` on, on goods 2 and 5 in turn (`goodsFive`
    // first), each of the quantity 1.
    void addPurchaseDocument(const QString& document, int first, int rows, bool goodsFiveFirst = false) const;
};

// Opens a connection and a transaction of its own for every reading, so it sees what the server
// has committed and not what a session still has pending.
QString TestDocuments::state() const
{
    fb::Database db(m_db->params());
    db.open();
    fb::Transaction tr(db);
    fb::Statement s(tr);
    // Runs one query whose only column must be named V and joins its values. NULL becomes a
    // character of its own, so with an empty separator a flag's position still tells its row:
    // "~xt~~" is five purchases, the second 'x' and the third 't'.
    const auto column = [&](const char* sql, const char* separator) {
        QStringList out;
        s.setSql(QString::fromLatin1(sql));
        for (s.execute(); !s.eof(); s.next())
            out << (s.value(QStringLiteral("V")).isNull() ? QStringLiteral("~")
                                                          : s.value(QStringLiteral("V")).toText());
        return out.join(QLatin1String(separator));
    };
    // ORDER BY 1 sorts the joined text, not the number: goods 10 would come before goods 2. With
    // the one-digit codes used here both orders are the same.
    return column("SELECT KODNOMENLATURA || ':' || KOLICHESTVOOST AS V FROM NOMENKLATURA ORDER BY 1", ",") + u'|' +
           column("SELECT PRODAJINASKLADE AS V FROM PRODAJI ORDER BY KODPRODAJI", "") + u'|' +
           column("SELECT ZAKUPKINASKLADE AS V FROM ZAKUPKI ORDER BY KODZAKUPKI", "");
}

QStringList TestDocuments::moves(int after) const
{
    fb::Database db(m_db->params());
    db.open();
    fb::Transaction tr(db);
    fb::Statement s(tr);
    // In the order they were made: transaction by transaction, and within one by goods, as documents go.
    s.setSql(QStringLiteral("SELECT * FROM STOCKJOURNAL ORDER BY TRANSACTIONID, KODNOMENLATURA, MOVENO"));
    QStringList out;
    int skipped = 0;
    for (s.execute(); !s.eof(); s.next()) {
        // The counter also grows for rows that are kept, which does no harm: with after = 4 the
        // rows seen at 0 to 3 are passed over, and from 4 on the condition stays false.
        if (skipped++ < after)
            continue;
        const auto v = [&](const char* column) {
            const Variant value = s.value(QLatin1String(column));
            return value.isNull() ? QStringLiteral("~") : value.toText();
        };
        QString line = v("KODNOMENLATURA") + u':' + v("CHANGEQTY") + u':' + v("STOCKAFTER") + u':' + v("CAUSE");
        // A move made by a document row names that row, purchase or sale; one made by editing the
        // goods has neither, and its line ends at the cause.
        if (!s.value(QStringLiteral("KODZAKUPKI")).isNull())
            line += QStringLiteral(":z") + v("KODZAKUPKI");
        if (!s.value(QStringLiteral("KODPRODAJI")).isNull())
            line += QStringLiteral(":p") + v("KODPRODAJI");
        // A row without a server id was written outside any server session and gets no suffix at
        // all, which tells it apart from ":other", a row with an id but not this server's or not
        // from the local address.
        if (!s.value(QStringLiteral("SERVERID")).isNull())
            line +=
                v("SERVERID") == tarvik::ChangeEvents::serverId() && v("CLIENTADDRESS") == QLatin1String("127.0.0.1")
                    ? QStringLiteral(":us")
                    : QStringLiteral(":other");
        out << line;
    }
    return out;
}

// The codes first to first + rows - 1 must be free. The document's number goes into the SQL text
// as it is, so a quote in it would have to be doubled by the caller.
void TestDocuments::addPurchaseDocument(const QString& document, int first, int rows, bool goodsFiveFirst) const
{
    QString script;
    // An even offset takes goods 5 when goodsFiveFirst is set and goods 2 otherwise, an odd one
    // the other: from code 100 without the flag, 100 is goods 2, 101 is goods 5, 102 is goods 2.
    // An even number of rows therefore adds the same quantity to both stocks.
    for (int row = first; row < first + rows; ++row)
        script += QStringLiteral("INSERT INTO ZAKUPKI (KODZAKUPKI, KOLICHESTVO, KODNOMENLATURA, DOCUMENTZAKUPKI) "
                                 "VALUES (%1, 1, %2, '%3');\n")
                      .arg(row)
                      .arg(((row - first) % 2 == 0) == goodsFiveFirst ? 5 : 2)
                      .arg(document);
    m_db->run(script + QStringLiteral("COMMIT;"));
}

void TestDocuments::wholeDocumentIsOneCall_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("document");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("boxes"); // the receiving messages, in the order the rows were taken
    const QString receive = QStringLiteral("PrinyatDokument"), ship = QStringLiteral("OtdatDokument");
    // Stocks go 10 + 3 and 20 + 4. Row 2 is taken although its flag is 'x': only 't' marks a
    // purchase as received, so row 3 is left out and goods 7 stays at 30. Each message reads
    // goods, then quantity.
    QTest::newRow("receiving: the rows not processed yet, in the order of their goods")
        << receive << QString::fromUtf8("ПН-1") << 2 << QStringLiteral("2:13,5:24,7:30|~~~|ttt~~")
        << QStringList{QStringLiteral("2 3"), QStringLiteral("5 4")};
    // Goods 2 goes 10 - 1 and goods 5 goes 20 - 6; a shipped sale is flagged 'f', where a received
    // purchase gets 't'. Shipping brings up no receiving message.
    QTest::newRow("shipping") << ship << QString::fromUtf8("РН-1") << 2 << QStringLiteral("2:9,5:14,7:30|ff~|~xt~~")
                              << QStringList{};
    // The number as the user sees it, with single quotes; the fixture doubles them only because it
    // is SQL text. Row 5 alone matches, so goods 2 goes 10 + 7.
    QTest::newRow("a quote is a character of the number")
        << receive << QString::fromUtf8("ПН-'4'") << 1 << QStringLiteral("2:17,5:20,7:30|~~~|~xt~t")
        << QStringList{QStringLiteral("2 7")};
    QTest::newRow("the letter case counts")
        << receive << QString::fromUtf8("пн-1") << 0 << QString::fromLatin1(untouched) << QStringList{};
    // SQL equality pads the shorter text with blanks, so a plain comparison would find РН-1 here
    // and ship it.
    QTest::newRow("a trailing blank counts")
        << ship << QString::fromUtf8("РН-1 ") << 0 << QString::fromLatin1(untouched) << QStringList{};
    QTest::newRow("a number no document has")
        << receive << QString::fromUtf8("ПН-9") << 0 << QString::fromLatin1(untouched) << QStringList{};
    // Has to end like any unknown number, with 0 rows, and not with an error about the text's
    // length.
    QTest::newRow("a number longer than any document's")
        << ship << QString(71, u'Р') << 0 << QString::fromLatin1(untouched) << QStringList{};
}

void TestDocuments::wholeDocumentIsOneCall()
{
    QFETCH(QString, member);
    QFETCH(QString, document);
    QFETCH(int, rows);
    QFETCH(QString, state);
    QFETCH(QStringList, boxes);
    auto c = m_server->connect();
    const Variant done = TarvikUnderTest::call(*c, member, {Variant(document)});
    QCOMPARE(done, i32(rows));
    // The fetched column hides the method of the same name, hence this->.
    QCOMPARE(this->state(), state);
    // Retried because the messages need not have been recorded yet when the call returns.
    QTRY_COMPARE(m_boxes.texts(), boxes);
    // Once processed, the document has nothing left to process.
    QCOMPARE(TarvikUnderTest::call(*c, member, {Variant(document)}), i32(0));
    // The second call must leave the stocks alone too: a result of 0 would not show by itself that
    // nothing was added twice.
    QCOMPARE(this->state(), state);
}

void TestDocuments::failureInTheMiddleChangesNothing_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("error");
    // Goods 2 comes first: its row is processed before the failing one, and must be undone.
    QTest::newRow("a row without a quantity")
        << QStringLiteral("UPDATE ZAKUPKI SET KOLICHESTVO = NULL WHERE KODZAKUPKI = 1;")
        << QStringLiteral("PrinyatDokument") << QString::fromUtf8("ПН-1")
        << QString::fromUtf8("Строка закупки 1 не указывает товар или количество; документ не обработан");
    // The foreign keys have to go first, or the database would refuse to delete goods that sales
    // and purchases still name. Goods 2 remains, so sale 2 is processed before sale 1 fails.
    QTest::newRow("a goods row gone (its keys dropped)")
        << QStringLiteral("ALTER TABLE PRODAJI DROP CONSTRAINT FK_PRODAJI_NOMENKLATURA;\n"
                          "ALTER TABLE ZAKUPKI DROP CONSTRAINT FK_ZAKUPKI_NOMENKLATURA;\n"
                          "DELETE FROM NOMENKLATURA WHERE KODNOMENLATURA = 5;")
        << QStringLiteral("OtdatDokument") << QString::fromUtf8("РН-1")
        << QString::fromUtf8("Товара 5 нет (строка продажи 1); документ не обработан");
}

void TestDocuments::failureInTheMiddleChangesNothing()
{
    QFETCH(QString, setup);
    QFETCH(QString, member);
    QFETCH(QString, document);
    QFETCH(QString, error);
    m_db->run(setup + QStringLiteral("\nCOMMIT;"));
    // Taken after the setup, which itself changes what is compared: without goods 5, for example,
    // the stocks read "2:10,7:30".
    const QString before = state();
    const QStringList journal = moves();
    auto c = m_server->connect();
    try {
        TarvikUnderTest::call(*c, member, {Variant(document)});
        QFAIL("the document should be refused");
    } catch (const ComError& e) {
        QCOMPARE(e.message(), error);
    }
    QCOMPARE(state(), before);
    // The journal is compared as well, since a move left there for a row that was undone would not
    // show in the stocks or flags.
    QCOMPARE(moves(), journal);
}

void TestDocuments::conflictOutlastingTheWaitChangesNothing()
{
    // Another program holds goods 5, the document's second goods row.
    // A budget of the test's own, instead of the running server's 10 s.
    constexpr std::chrono::milliseconds wait{1000};
    // Replaces the server that init() started, so it has to come before connect().
    startServer(m_db->params(), {}, tarvik::SessionOptions({}, wait));
    HeldRows other(m_db->params(), QStringLiteral("UPDATE NOMENKLATURA SET CENA = 2 WHERE KODNOMENLATURA = 5"));
    auto c = m_server->connect();
    QElapsedTimer timer;
    timer.start();
    try {
        TarvikUnderTest::call(*c, QStringLiteral("PrinyatDokument"), {text("ПН-1")});
        QFAIL("the call should give up while the row stays held");
    } catch (const ComError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("update conflicts with concurrent update")),
                 qPrintable(e.message()));
    }
    // It kept trying for the budget it was given, and no longer.
    QVERIFY2(timer.elapsed() >= wait.count() * 9 / 10, qPrintable(QString::number(timer.elapsed())));
    // The limit is 5 s: loose enough for a slow machine, yet under the default 10 s, so a server
    // that ignored the given budget would fail here.
    QVERIFY2(timer.elapsed() < wait.count() + 4000, qPrintable(QString::number(timer.elapsed())));
    // Gives goods 5 back; the last call below, made by the same session that was refused, can then
    // take both rows.
    other.rollback();
    QCOMPARE(state(), QString::fromLatin1(untouched));
    QCOMPARE(m_boxes.texts(), QStringList{}); // no receiving message for rows that were not received
    QCOMPARE(TarvikUnderTest::call(*c, QStringLiteral("PrinyatDokument"), {text("ПН-1")}), i32(2)); // it goes on
}

void TestDocuments::oneDocumentFromTwoSessionsCountsEachRowOnce()
{
    constexpr int rows = 200;
    addPurchaseDocument(QString::fromUtf8("ПН-9"), 100, rows);
    m_boxes.closeAtOnce = true;
    std::atomic<int> done{0}, failed{0};
    // Each thread has its own connection and so its own session. Every call asks for the same
    // document, so whichever session gets the rows, the counts returned must add up to 200 over
    // all six calls.
    const auto storekeeper = [&] {
        auto c = m_server->connect();
        for (int i = 0; i < 3; ++i) {
            try {
                done += TarvikUnderTest::call(*c, QStringLiteral("PrinyatDokument"), {text("ПН-9")}).toInt32();
            } catch (const ComError&) {
                ++failed;
            }
        }
    };
    std::thread a(storekeeper), b(storekeeper);
    a.join();
    b.join();
    // A conflict between the two sessions has to be settled within the server; none may reach a
    // client as an error.
    QCOMPARE(failed.load(), 0);
    QCOMPARE(done.load(), rows);
    // Half of the 200 rows go to each goods row: 10 + 100 = 110 and 20 + 100 = 120, with 200 more
    // 't' flags behind the fixture's five.
    QCOMPARE(state(),
             QStringLiteral("2:%1,5:%2,7:30|~~~|~xt~~").arg(10 + rows / 2).arg(20 + rows / 2) + QString(rows, u't'));
    // Both counts must be 200. A row journaled twice would raise only the second, giving 200:201;
    // a row missed would lower both. The fixture's own purchase codes lie below 100 and stay out.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(DISTINCT KODZAKUPKI) || ':' || COUNT(*) AS V FROM STOCKJOURNAL "
                                         "WHERE KODZAKUPKI >= 100"))
                 .toText(),
             QStringLiteral("%1:%1").arg(rows));
}

// Documents A begin with goods 2 and documents B with goods 5. Sessions that locked goods in the
// order of the rows could each hold what the other waits for; taking them in the order of the
// goods avoids that.
void TestDocuments::documentsSharingGoodsInOppositeOrderBothFinish()
{
    constexpr int documents = 15, rows = 20;
    // Fifteen documents of 20 rows use the codes 1000 to 1299 for A and 5000 to 5299 for B, so the
    // two ranges can't meet.
    for (int d = 0; d < documents; ++d) {
        addPurchaseDocument(QStringLiteral("A-%1").arg(d), 1000 + d * rows, rows, false);
        addPurchaseDocument(QStringLiteral("B-%1").arg(d), 5000 + d * rows, rows, true);
    }
    m_boxes.closeAtOnce = true;
    std::atomic<int> done{0};
    QStringList failures;
    std::mutex failuresLock;
    const auto storekeeper = [&](const char* prefix) {
        auto c = m_server->connect();
        for (int d = 0; d < documents; ++d) {
            try {
                done += TarvikUnderTest::call(*c, QStringLiteral("PrinyatDokument"),
                                              {Variant(QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(d))})
                            .toInt32();
            } catch (const ComError& e) {
                // Both threads append to the same list, and QStringList has no locking of its own.
                const std::lock_guard locked(failuresLock);
                failures << e.message();
            }
        }
    };
    std::thread a(storekeeper, "A"), b(storekeeper, "B");
    a.join();
    b.join();
    QCOMPARE(failures, QStringList{});
    // 2 * 15 * 20 = 600 rows in all, half of them on each goods row, so the stocks end at 10 + 300
    // and 20 + 300. The flags behind them are not compared.
    QCOMPARE(done.load(), 2 * documents * rows);
    QVERIFY(state().startsWith(QStringLiteral("2:%1,5:%2,").arg(10 + documents * rows).arg(20 + documents * rows)));
}

void TestDocuments::everyStockMoveIsJournaled()
{
    QCOMPARE(moves(), fixtureMoves);
    {
        // The block ends this connection before the other program needs the file.
        auto c = m_server->connect();
        const auto call = [&](const char* member, const QList<Variant>& args) {
            TarvikUnderTest::call(*c, QString::fromLatin1(member), args);
        };
        // The new goods row gets the code 8, which the calls below rely on.
        call("InsertTovar", {i32(0), text("Гвоздь"), text("кг"), i32(3), i32(11)});
        // The journal holds the difference, not the value entered: from 11 to 15 is a change of 4.
        call("EditTovar", {i32(8), text("Гвоздь"), text("кг"), i32(3), i32(15)});
        call("EditTovar", {i32(8), text("Гвоздь 100 мм"), text("кг"), i32(4), i32(15)}); // the stock stays
        // The arguments are the document row, the goods and the quantity: purchase 4 adds 1 to
        // goods 2, and the next call takes 5 from goods 7 for sale 3.
        call("PrinyatTovar", {i32(4), i32(2), i32(1)});
        call("OtdatTovar", {i32(3), i32(7), i32(5)});
        call("UdalitTovar", {i32(8)});
        call("PrinyatDokument", {text("ПН-1")});
        call("OtdatDokument", {text("РН-1")});
    }
    // Another program: the embedded engine lets only one process have the file, so the sessions go first.
    QTRY_COMPARE(SessionList().count(), 0);
    m_db->isql(QStringLiteral("UPDATE NOMENKLATURA SET KOLICHESTVOOST = KOLICHESTVOOST - 2 WHERE KODNOMENLATURA = 5;\n"
                              "COMMIT;\n"));
    // The first four rows are the fixture's. Ten moves remain from nine changes of data, as the
    // renaming adds none and each document adds two, goods 2 before goods 5. The stocks run on
    // from line to line: goods 5 goes 20, 24, 18, 16. The last move came from outside the server,
    // so it has no ":us".
    QCOMPARE(moves(4), (QStringList{
                           QStringLiteral("8:11:11:NEW:us"),
                           QStringLiteral("8:4:15:EDIT:us"),
                           QStringLiteral("2:1:11:RECEIVE:z4:us"),
                           QStringLiteral("7:-5:25:SHIP:p3:us"),
                           QStringLiteral("8:-15:0:DELETE:us"),
                           QStringLiteral("2:3:14:RECEIVE:z2:us"),
                           QStringLiteral("5:4:24:RECEIVE:z1:us"),
                           QStringLiteral("2:-1:13:SHIP:p2:us"),
                           QStringLiteral("5:-6:18:SHIP:p1:us"),
                           QStringLiteral("5:-2:16:EDIT"),
                       }));
    // The journal keeps what it holds, whoever asks.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_db->isql(QStringLiteral("DELETE FROM STOCKJOURNAL;\nCOMMIT;\n")));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             m_db->isql(QStringLiteral("UPDATE STOCKJOURNAL SET CHANGEQTY = 0;\nCOMMIT;\n")));
    // Both statements were refused and left nothing behind: still 4 + 10 rows.
    QCOMPARE(moves().size(), fixtureMoves.size() + 10);
}

void TestDocuments::historyOfOneGoodsRow()
{
    auto c = m_server->connect();
    // Stocks 100, 101 and 102, each different from the one before, so that every edit makes a
    // move.
    for (int i = 0; i < 3; ++i)
        TarvikUnderTest::call(*c, QStringLiteral("EditTovar"),
                              {i32(2), text("Болт"), text("шт"), i32(5), i32(100 + i)});
    // The parameter's name is in small letters here and in capitals further down; both have to be
    // accepted.
    const wire::FetchedRows rows =
        c->fetch(QStringLiteral("fibDSPJournal"), {{QStringLiteral("kodnomenlatura"), i32(2)}});
    QCOMPARE(rows.rowCount, std::size_t{4});
    // The values lie in one flat list, row after row: with 10 fields, field 3 of row 2 is at 2 *
    // 10 + 3 = 23. A field the list doesn't have gives an empty value, which then fails the
    // comparison.
    const auto at = [&](std::size_t row, const char* field) {
        for (std::size_t f = 0; f < rows.fields.size(); ++f)
            if (rows.fields[f].name == QLatin1String(field))
                return rows.values[row * rows.fields.size() + f];
        return Variant();
    };
    // Newest first: the three edits, then the row as it was added.
    QStringList seen;
    for (std::size_t row = 0; row < rows.rowCount; ++row)
        seen << at(row, "KODNOMENLATURA").toText() + u':' + at(row, "STOCKAFTER").toText() + u':' +
                    at(row, "CAUSE").toText();
    QCOMPARE(seen, (QStringList{QStringLiteral("2:102:EDIT"), QStringLiteral("2:101:EDIT"),
                                QStringLiteral("2:100:EDIT"), QStringLiteral("2:10:NEW")}));
    QVERIFY(at(0, "MOVEDAT").type() == Variant::Type::DateTime);
    QCOMPARE(at(0, "MOVENO"), i32(4)); // the goods row's fourth move
    // Goods that don't exist have an empty history; that is no error.
    QCOMPARE(c->fetch(QStringLiteral("fibDSPJournal"), {{QStringLiteral("KODNOMENLATURA"), i32(99)}}).rowCount,
             std::size_t{0});

    // Gives the error's text, or an empty string if the fetch went through, which then differs
    // from the message expected.
    const auto refused = [&](const QString& provider, const wire::FetchParams& params) {
        try {
            c->fetch(provider, params);
        } catch (const ComError& e) {
            return e.message();
        }
        return QString();
    };
    QCOMPARE(refused(QStringLiteral("fibDSPJournal"), {}),
             QStringLiteral("The list fibDSPJournal needs the parameter KODNOMENLATURA"));
    QCOMPARE(refused(QStringLiteral("fibDSPTovar"), {{QStringLiteral("KODNOMENLATURA"), i32(2)}}),
             QStringLiteral("The list fibDSPTovar takes no parameter KODNOMENLATURA"));
    QCOMPARE(c->fetch(QStringLiteral("fibDSPTovar")).rowCount, std::size_t{3}); // the session goes on
}

QTEST_MAIN(TestDocuments)
#include "tst_documents.moc"
