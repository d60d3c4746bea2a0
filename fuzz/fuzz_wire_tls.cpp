// Drives a real socket dispatcher over mutual TLS with arbitrary bytes, as a hostile workstation that
// holds a good certificate could: the first byte chooses whether the rest goes in through a TLS
// connection (frames, hello or not) or raw into the TLS port before any handshake.

#include "automation/Dispatch.h"
#include "automation/Registry.h"
#include "automation/TypeLibrary.h"
#include "remote/SocketDispatcher.h"
#include "tls/TlsStream.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

const QUuid fuzzClass = QUuid::fromString(QStringLiteral("{5E3F4061-7C8D-4E9F-A0B1-2C3D4E5F6071}"));

// One method with an input and an output is enough to carry values both ways through the
// dispatcher.
automation::InterfaceInfo makeInterface()
{
    automation::InterfaceInfo i;
    i.name = QStringLiteral("IFuzz");
    i.iid = QUuid::fromString(QStringLiteral("{6F405172-8D9E-4FA0-B1C2-3D4E5F607182}"));
    i.members = {{QStringLiteral("Echo"),
                  1,
                  automation::InvokeKind::Method,
                  {{QStringLiteral("V"), automation::ParamType::Variant, automation::ParamDirection::In},
                   {QStringLiteral("R"), automation::ParamType::Variant, automation::ParamDirection::Out}}}};
    return i;
}
const automation::InterfaceInfo fuzzInterface = makeInterface();

class EchoSession final : public remote::Session {
public:
    EchoSession()
        : m_dispatcher(fuzzInterface, QStringLiteral("Fuzz.Echo"))
    {
        // Arguments stand in the order of the declared parameters: a[0] is V and a[1] is R, so the
        // caller gets its own value back.
        m_dispatcher.bind(QStringLiteral("Echo"), automation::InvokeKind::Method,
                          [](std::vector<core::Variant>& a) { a[1] = a[0]; });
    }
    core::Variant invoke(const QString& name, automation::InvokeKind kind, std::vector<core::Variant>& args) override
    {
        return m_dispatcher.invoke(name, kind, args);
    }
    // This session offers no providers, which leaves Echo as the one thing to call.
    remote::Provider* provider(const QString&) override { return nullptr; }
    QStringList providerNames() const override { return {}; }

private:
    automation::Dispatcher m_dispatcher;
};

// Members are destroyed in reverse order, so the dispatcher is gone before the directory with its
// certificates and registry is deleted.
struct Server {
    QTemporaryDir dir;
    std::unique_ptr<remote::SocketDispatcher> dispatcher;
    std::optional<tls::Context> client;

    Server()
    {
        const QByteArray d = QFile::encodeName(dir.path());
        const QByteArray script = QByteArrayLiteral(MAKE_CERTIFICATES " ") + d;
        for (const char* step : {" ca", " server tarvik 127.0.0.1", " client fuzz"})
            if (std::system((script + step + " >/dev/null").constData()) != 0) {
                std::fprintf(stderr, "fuzz_wire_tls: scripts/make-certificates failed\n");
                std::exit(1);
            }
        const auto file = [&](const char* name) { return dir.filePath(QLatin1String(name)); };
        automation::Registry registry(file("registry.ini"));
        registry.setValue(QStringLiteral("CLSID\\") + automation::guidText(fuzzClass), QStringLiteral("Sockets"),
                          QStringLiteral("1"));
        // Written to disk before the dispatcher is made, which gets the same file by its path.
        registry.sync();
        remote::DispatcherSettings settings;
        // Port 0 lets the system choose a free one; each run asks the dispatcher which it is.
        settings.port = 0;
        settings.registryPath = file("registry.ini");
        // Half a second each, so that an input which stops midway holds the server only briefly.
        settings.helloTimeoutMs = settings.frameTimeoutMs = settings.handshakeTimeoutMs = 500;
        settings.tls = {file("server.pem"), file("server.key"), file("ca.pem"), file("crl.pem")};
        dispatcher = std::make_unique<remote::SocketDispatcher>(settings);
        dispatcher->registerClass(fuzzClass, [](const QString&) { return std::make_unique<EchoSession>(); });
        dispatcher->start();
        client =
            tls::Context::forClient({file("ca.pem"), file("workstations/fuzz.pem"), file("workstations/fuzz.key")});
    }
};

// Reads what the server answers until it closes or falls silent.
void drain(net::Stream& stream)
{
    char byte = 0;
    // Twenty milliseconds without a byte count as silence. What is read is thrown away.
    while (stream.waitReadable(20))
        stream.readExact(&byte, 1, 1000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Made on the first input and kept, since making certificates and starting a dispatcher for
    // each input would slow the runs greatly.
    static Server server;
    if (size == 0)
        return 0;
    // The lowest bit decides: an odd first byte goes raw, an even one through TLS. The byte itself
    // is not sent.
    const bool raw = data[0] & 1;
    try {
        net::Socket socket = net::Socket::connectTo(QStringLiteral("127.0.0.1"), server.dispatcher->port(), 2000);
        if (raw) {
            socket.writeAll(data + 1, size - 1, 2000);
            drain(socket);
            return 0;
        }
        // The handshake is done properly with the client's certificate, so the bytes reach the
        // code behind TLS and not just the handshake.
        auto stream =
            tls::TlsStream::connect(*server.client, socket, QStringLiteral("127.0.0.1"), net::Deadline::in(2000));
        stream->writeAll(data + 1, size - 1, 2000);
        drain(*stream);
    } catch (const net::IoError&) {
        // the server ended the connection, as it should for most inputs
    }
    return 0;
}
