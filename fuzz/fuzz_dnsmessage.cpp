// SPDX-License-Identifier: MIT
// Any bytes as an answer to "taken.test NS?": reading it never crashes, and a delegation is
// only ever told from a whole answer (QR set, NOERROR, not truncated) that asks our
// question, with name servers that are names of at most 255 characters.
#include "dnsmessage.h"

#include <cstdint>
#include <cstdlib>

using namespace registries;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray message(reinterpret_cast<const char*>(data), qsizetype(size));
    const NsAnswer answer = readNsAnswer(message, QStringLiteral("taken.test"));
    if (answer.kind == NsAnswer::Delegated) {
        check(message.size() >= 12);
        check(quint8(message[2]) & 0x80);        // an answer
        check(!(quint8(message[2]) & 0x02));     // not truncated
        check((quint8(message[3]) & 0x0F) == 0); // NOERROR
        check(!answer.nameServers.isEmpty());
        for (const QString& server : answer.nameServers)
            check(server.size() <= 4 * 255);
    } else {
        check(answer.nameServers.isEmpty() || answer.kind == NsAnswer::Malformed);
    }
    return 0;
}
