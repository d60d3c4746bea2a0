// Feeds arbitrary bytes to the notice line reader, as a hostile peer on the notice port could, and
// decides whatever line it gathers. The end of the input stands for the peer closing.

#include "notice/LineReader.h"
#include "notice/NoticeListener.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr int maxLineBytes = 64;
    notice::LineReader reader(maxLineBytes);
    for (std::size_t i = 0; i < size && !reader.add(static_cast<char>(data[i])); ++i) {}
    if (reader.line().size() > maxLineBytes)
        std::abort();
    if (const auto n = notice::parseLine(reader.line());
        n && n->kind == notice::Notice::Kind::PortAssignment && n->port.size() > 5)
        std::abort();
    return 0;
}
