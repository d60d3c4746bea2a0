// A client process for fault tests: connects to the application server on the port it is given, makes
// one call, says "ready" and then waits to be killed.

#include "remote/SocketConnection.h"
#include "session/Tarvik_TLB.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    remote::SocketConnection c;
    c.port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    c.serverName = tarvik::Tarvik_TLB::ProgID_TestServer;
    c.serverGuid = automation::guidText(tarvik::Tarvik_TLB::CLASS_TestServer);
    c.open();
    std::vector<core::Variant> args{core::Variant(std::int32_t{1})};
    c.appServer().call(QStringLiteral("UpdateAnswer1"), args);
    std::puts("ready");
    std::fflush(stdout);
    for (;;)
        pause();
}
