// Feeds arbitrary bytes to the frame splitter and to every message decoder, as a hostile peer could.

#include "wire/Protocol.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray buffer(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        while (auto frame = wire::takeFrame(buffer, wire::maxRequestFrame)) {
            try {
                wire::decodeRequest(*frame);
            } catch (const wire::ProtocolError&) {
            }
            try {
                wire::decodeHello(*frame);
            } catch (const wire::ProtocolError&) {
            }
            try {
                std::vector<core::Variant> rows;
                wire::decodeResponse(*frame, &rows, 3);
            } catch (const wire::ProtocolError&) {
            }
        }
    } catch (const wire::ProtocolError&) {
    }
    return 0;
}
