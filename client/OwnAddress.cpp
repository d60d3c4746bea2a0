/*
 * Finds this machine's IPv4 address through the system resolver and judges whether an address is
 * usable or local. ownAddress passes the host name to ownAddressOf; the text that comes out is a
 * candidate, which reportedAddress keeps or replaces.
 */
#include "OwnAddress.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <algorithm>
#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

namespace melnor {

QString ownAddressOf(const QString& hostName)
{
    const QByteArray name = hostName.toLocal8Bit();
    if (!name.isEmpty() && name.front() >= '0' && name.front() <= '9') {
        in_addr a{};
        return inet_pton(AF_INET, name.constData(), &a) == 1 ? hostName : QString();
    }
    addrinfo hints{};
    // Asking for IPv4 only is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return QString();
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    return QString::fromLatin1(text);
}

QString ownAddress()
{
    char name[256] = {};
    // One byte is held back so that a name cut short still ends in a zero.
    if (gethostname(name, sizeof name - 1) != 0)
        return QStringLiteral("0.0.0.0");
    return ownAddressOf(QString::fromLocal8Bit(name));
}

QString reportedAddress(const QString& hostAddress, bool serverIsLocal, const QString& connectionAddress)
{
    const QHostAddress address(hostAddress);
    const bool unusable =
        address.isNull() || address == QHostAddress::AnyIPv4 || (address.isLoopback() && !serverIsLocal);
    return unusable ? connectionAddress : hostAddress;
}

bool isThisMachine(const QString& address)
{
    const QHostAddress peer(address);
    if (peer.isLoopback())
        return true;
    const auto local = QNetworkInterface::allAddresses();
    // Unlike ==, isEqual also matches an IPv4 address written in its IPv6-mapped form, such as
    // ::ffff:192.168.1.5.
    return std::any_of(local.begin(), local.end(), [&](const QHostAddress& a) { return a.isEqual(peer); });
}

} // namespace melnor
