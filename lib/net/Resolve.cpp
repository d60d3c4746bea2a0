/*
 * Turns a host and port into an address list by one of two paths: a numeric address is parsed on
 * the calling thread, another name goes to a detached thread. Caller and thread meet in a shared
 * Lookup, where the thread stores its answer under the mutex and the caller waits for it. On a
 * time-out the caller only drops its share.
 */
#include "net/Resolve.h"

#include "core/Mutex.h"

#include <arpa/inet.h>
#include <thread>

namespace net {

namespace {

void freeAddresses(addrinfo* list)
{
    // Lookup's destructor passes null when the lookup failed or the caller took the list.
    if (list)
        ::freeaddrinfo(list);
}

bool isNumeric(const QByteArray& host)
{
    unsigned char scratch[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.constData(), scratch) == 1 ||
           ::inet_pton(AF_INET6, host.constData(), scratch) == 1;
}

// Shared by the waiting caller and the lookup's thread; whichever lets go last frees it.
struct Lookup {
    core::Mutex mutex;
    core::ConditionVariable done;
    bool finished GUARDED_BY(mutex) = false;
    int result GUARDED_BY(mutex) = 0;
    addrinfo* found GUARDED_BY(mutex) = nullptr; // the caller takes it; a late answer is freed here
    ~Lookup() { freeAddresses(found); }
};

} // namespace

AddressList resolve(const QString& host, std::uint16_t port, bool ipv4Only, Deadline deadline)
{
    addrinfo hints{};
    hints.ai_family = ipv4Only ? AF_INET : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    const auto failed = [&host](int r) {
        return IoError(IoError::Kind::Failed,
                       QStringLiteral("Cannot resolve \"%1\": %2").arg(host, QString::fromLocal8Bit(gai_strerror(r))));
    };
    if (isNumeric(name)) {
        hints.ai_flags = AI_NUMERICHOST;
        addrinfo* found = nullptr;
        if (const int r = ::getaddrinfo(name.constData(), service.constData(), &hints, &found); r != 0)
            throw failed(r);
        return AddressList(found, freeAddresses);
    }
    auto lookup = std::make_shared<Lookup>();
    // The captures are copies because this thread may outlive the call, and with it the caller's
    // host string.
    std::thread([lookup, name, service, hints] {
        addrinfo* found = nullptr;
        const int r = ::getaddrinfo(name.constData(), service.constData(), &hints, &found);
        const core::MutexLock lock(lookup->mutex);
        lookup->finished = true;
        lookup->result = r;
        lookup->found = found;
        lookup->done.notifyAll();
    }).detach();
    const core::MutexLock lock(lookup->mutex);
    while (!lookup->finished) {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(deadline.isNever() ? 60000 : deadline.remainingMs());
        // finished is checked again, so an answer that arrives just as the wait times out is still
        // used. Without a deadline the wait merely starts over each 60000 ms.
        if (lookup->done.waitUntil(lookup->mutex, until) == std::cv_status::timeout && !lookup->finished &&
            !deadline.isNever())
            throw IoError(IoError::Kind::TimedOut, QStringLiteral("Resolving \"%1\" took too long").arg(host));
    }
    if (lookup->result != 0)
        throw failed(lookup->result);
    // Leaving null behind keeps Lookup's destructor from freeing the list that the caller now
    // owns.
    return AddressList(std::exchange(lookup->found, nullptr), freeAddresses);
}

} // namespace net
