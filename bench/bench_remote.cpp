// Measures the remote layer against baselines run side by side:
//  - the round trip of a call that does nothing, against a plain TCP echo of the same size on loopback;
//  - fetching a 100 000-row goods table through a provider into the client, against fetching it
//    straight with the Firebird client library in the same process.
// Prints the median of several rounds and the ratios. Usage: bench_remote [rows]

#include "DataSetProvider.h"
#include "SessionDataModule.h"
#include "WarehouseDatabase.h"
#include "automation/Registry.h"
#include "firebird/PreparedStatement.h"
#include "firebird/Statement.h"
#include "remote/Frame.h"
#include "remote/SocketConnection.h"
#include "remote/SocketDispatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <thread>

using namespace automation;

namespace {

// The same id names the registry section, the class registered with the dispatcher and the
// client's serverGuid, so the three have to agree for the client to reach this session.
const QUuid benchClass = QUuid::fromString(QStringLiteral("{3C2B1A09-8F7E-4D6C-9B5A-493827161504}"));

// Builds the description that the session's dispatcher is constructed with. The interface id is
// drawn afresh each run, while the method name must match both the bind in BenchSession and the
// call in main.
InterfaceInfo makeInterface()
{
    InterfaceInfo i;
    i.name = QStringLiteral("IBench");
    i.iid = QUuid::createUuid();
    i.members = {{QStringLiteral("UpdateAnswer1"), 303, InvokeKind::Method,
                  {{QStringLiteral("Answer"), ParamType::Int32, ParamDirection::In}}}};
    return i;
}
const InterfaceInfo benchInterface = makeInterface();

// The server side of both measurements: one method with an empty body for the round trip, and one
// provider over the goods dataset for the fetch.
class BenchSession final : public remote::Session {
public:
    explicit BenchSession(const fb::ConnectionParams& params)
        : m_data(params)
        , m_goods(QStringLiteral("fibDSPTovar"), m_data.fibDSTovar)
        , m_dispatcher(benchInterface, QStringLiteral("Bench"))
    {
        // The empty body leaves only the cost of the remote layer and the dispatch in the measured
        // call.
        m_dispatcher.bind(QStringLiteral("UpdateAnswer1"), InvokeKind::Method, [](std::vector<Variant>&) {});
    }
    Variant invoke(const QString& name, InvokeKind kind, std::vector<Variant>& args) override
    {
        return m_dispatcher.invoke(name, kind, args);
    }
    remote::Provider* provider(const QString& name) override
    {
        // Case is ignored, so fibdsptovar finds the provider too; another name gives null. The
        // pointer is to a member, so the session keeps ownership and it is valid only while the
        // session lives.
        return name.compare(m_goods.name(), Qt::CaseInsensitive) == 0 ? &m_goods : nullptr;
    }
    QStringList providerNames() const override { return {m_goods.name()}; }

private:
    // Must stay declared before m_goods, which is constructed from its fibDSTovar dataset; members
    // are built in declaration order and destroyed in reverse.
    SessionDataModule m_data;
    DataSetProvider m_goods;
    Dispatcher m_dispatcher;
};

// Takes a copy because sorting reorders it. The list must not be empty; five rounds give index 2,
// the third smallest, so one slow round does not move the result.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F> double seconds(F&& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

// A plain echo server: reads a frame, writes it back.
class EchoServer {
public:
    EchoServer()
        : m_listener(remote::Socket::listenOn(QStringLiteral("127.0.0.1"), 0))
        , m_thread([this] {
            remote::Socket s = m_listener.accept(10000);
            try {
                // The loop has no exit of its own: it ends when a read or write throws, as when
                // the client closes. Catching that here matters, since an exception leaving a
                // thread's function terminates the process.
                for (;;)
                    remote::writeFrame(s, remote::readFrame(s, remote::maxRequestFrame, -1, 10000), 10000);
            } catch (const std::exception&) {
            }
        })
    {
    }
    // Waits for the echo loop to end, so the client's socket has to be closed first or this would
    // block.
    ~EchoServer() { m_thread.join(); }
    std::uint16_t port() const { return m_listener.localPort(); }

private:
    // Declared before the thread that accepts on it, so the listener exists by the time the thread
    // starts.
    remote::Socket m_listener;
    std::thread m_thread;
};

// Fills the table inside the server with one block, avoiding a round trip per row. For i = 1000
// the row gets code 1100, price 1000 mod 997 + 1 = 4 and stock 1000 mod 101 = 91.
void fillGoods(const fb::ConnectionParams& params, int rows)
{
    fb::Database db(params);
    db.open();
    fb::Transaction tr(db);
    fb::Statement s(tr);
    s.setSql(QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < %1) DO BEGIN "
                            "INSERT INTO NOMENKLATURA VALUES (:i + 100, 'Товар номер ' || :i, 'шт', "
                            "MOD(:i, 997) + 1, MOD(:i, 101)); i = i + 1; END END")
                 .arg(rows));
    s.execute();
    tr.commit();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int calls = 20000;
    const int rounds = 5;

    // Declared ahead of everything that uses the database, so the directory is removed only after
    // those objects are destroyed.
    QTemporaryDir dir;
    fb::ConnectionParams params;
    params.databaseName = dir.filePath(QStringLiteral("bench.fdb"));
    warehouse::createDatabase(params, false);
    fillGoods(params, rows);

    const QString registryPath = dir.filePath(QStringLiteral("registry.ini"));
    {
        Registry registry(registryPath);
        registry.setValue(QStringLiteral("CLSID\\") + guidText(benchClass), QStringLiteral("Sockets"), QStringLiteral("1"));
        registry.sync();
    }
    remote::DispatcherSettings settings;
    // Port 0 lets the system choose a free one; the client therefore reads the actual port from
    // the dispatcher after start.
    settings.port = 0;
    settings.registryPath = registryPath;
    remote::SocketDispatcher dispatcher(settings);
    // The factory holds its own copy of the parameters and builds a new session, with its own data
    // module, each time it is called.
    dispatcher.registerClass(benchClass, [params] { return std::make_unique<BenchSession>(params); });
    dispatcher.start();

    remote::SocketConnection connection;
    connection.port = dispatcher.port();
    connection.serverGuid = guidText(benchClass);
    connection.open();
    remote::AppServer server = connection.appServer();

    // (a) a call that does nothing against an echo of a message of the same size
    const QByteArray callMessage = remote::encodeRequest(
        remote::CallRequest{1, QStringLiteral("UpdateAnswer1"), InvokeKind::Method, {Variant(std::int32_t{1})}});
    EchoServer echo;
    remote::Socket echoSocket = remote::Socket::connectTo(QStringLiteral("127.0.0.1"), echo.port(), 1000);
    std::vector<double> callTimes, echoTimes;
    for (int r = 0; r < rounds; ++r) {
        // Echo and call alternate within each round, so a change in machine load tends to touch
        // both. Dividing by calls turns a round into seconds per trip: 1 s for 20000 trips is 50
        // µs.
        echoTimes.push_back(seconds([&] {
                                for (int i = 0; i < calls; ++i) {
                                    remote::writeFrame(echoSocket, callMessage, 1000);
                                    remote::readFrame(echoSocket, remote::maxResponseFrame, 1000, 1000);
                                }
                            }) / calls);
        callTimes.push_back(seconds([&] {
                                for (int i = 0; i < calls; ++i) {
                                    std::vector<Variant> args{Variant(std::int32_t{i})};
                                    server.call(QStringLiteral("UpdateAnswer1"), args);
                                }
                            }) / calls);
    }
    // Ends the echo thread's loop, which lets the EchoServer destructor join it when main returns.
    echoSocket.close();

    // (b) the whole goods table through the provider against the client library's own fetch
    fb::Database direct(params);
    direct.open();
    fb::Transaction directTr(direct);
    std::vector<double> fetchTimes, directTimes;
    std::size_t fetched = 0, directRows = 0;
    for (int r = 0; r < rounds; ++r) {
        // Transaction start, prepare, cursor, fetch and commit are all timed, and the statement is
        // prepared anew each round.
        directTimes.push_back(seconds([&] {
            directTr.start();
            fb::PreparedStatement select(
                directTr, QStringLiteral("SELECT KODNOMENLATURA, NAIMENOVANIE, EDIZM, CENA, KOLICHESTVOOST FROM NOMENKLATURA"));
            select.openCursor(directTr);
            // Reset each round, because the counter lives outside the lambda; otherwise five
            // rounds of 100000 rows would end at 500000 and fail the comparison below.
            directRows = 0;
            while (select.fetch())
                ++directRows;
            directTr.commit();
        }));
        fetchTimes.push_back(seconds([&] { fetched = connection.fetch(QStringLiteral("fibDSPTovar")).rowCount; }));
    }
    connection.close();
    dispatcher.stop();

    // Ratios are ours over baseline, so above 1 means the remote layer is slower: 60 µs against 40
    // µs prints 1.50.
    const double call = median(callTimes), echoTime = median(echoTimes);
    const double fetch = median(fetchTimes), directTime = median(directTimes);
    std::printf("%-52s %12s %12s %8s\n", "measure", "ours", "baseline", "ratio");
    std::printf("%-52s %10.1f us %10.1f us %8.2f\n", "call that does nothing / TCP echo (round trip)", call * 1e6,
                echoTime * 1e6, call / echoTime);
    std::printf("%-52s %11.3f s %11.3f s %8.2f\n",
                qPrintable(QStringLiteral("fetch %1 rows: provider / client library").arg(fetched)), fetch, directTime,
                fetch / directTime);
    // Compares the counts of the last round. The timings are printed first, so they can still be
    // read when a mismatch makes the program exit with 1.
    if (fetched != directRows) {
        std::fprintf(stderr, "row counts differ: %zu through the provider, %zu directly\n", fetched, directRows);
        return 1;
    }
    return 0;
}
