// Feeds arbitrary bytes to the frame splitter and to every message decoder, as a hostile peer could.

#include "remote/Protocol.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray buffer(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        while (auto frame = remote::takeFrame(buffer, remote::maxRequestFrame)) {
            try {
                remote::decodeRequest(*frame);
            } catch (const remote::ProtocolError&) {
            }
            try {
                remote::decodeHello(*frame);
            } catch (const remote::ProtocolError&) {
            }
            try {
                std::vector<automation::Variant> rows;
                remote::decodeResponse(*frame, &rows, 3);
            } catch (const remote::ProtocolError&) {
            }
        }
    } catch (const remote::ProtocolError&) {
    }
    return 0;
}
