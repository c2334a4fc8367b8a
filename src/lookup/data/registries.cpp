// SPDX-License-Identifier: MIT
#include "registries.h"

#include <sys/resource.h>

namespace registries {

// Holds the text forms of the lookup's enums, the default number of parallel lookups and the meta
// type registration. viaNamed() searches through viaText(), so the two directions cannot drift
// apart as long as a new Via is added to both lists.
QString viaText(Via via) {
    switch (via) {
    case Via::Dns:
        return QStringLiteral("dns");
    case Via::Rdap:
        return QStringLiteral("rdap");
    case Via::Whois:
        return QStringLiteral("whois");
    case Via::Rules:
        return QStringLiteral("rules");
    case Via::None:
        break;
    }
    return {};
}

std::optional<Via> viaNamed(const QString& text) {
    // Via::None prints as an empty text, so an empty text reads back as None, not as nothing.
    for (const Via via : {Via::None, Via::Dns, Via::Rdap, Via::Whois, Via::Rules})
        if (viaText(via) == text) return via;
    return std::nullopt;
}

int defaultJobs() {
    // Descriptors kept free for the program's own files, the event loop and the resolver.
    constexpr rlim_t reserve = 64;
    constexpr int least = 32;
    constexpr int most = 4096;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return most;
    // A limit of 96 or less gives 32; 1024 gives 1024 - 64 = 960. Testing first also keeps the
    // unsigned subtraction below from wrapping around.
    if (limit.rlim_cur <= reserve + least) return least;
    return int(qMin<rlim_t>(limit.rlim_cur - reserve, most));
}

QString verdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Available:
        return QStringLiteral("available");
    case Verdict::OnHold:
        return QStringLiteral("on hold");
    case Verdict::Reserved:
        return QStringLiteral("reserved");
    case Verdict::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

void registerMetaTypes() {
    qRegisterMetaType<Result>();
    qRegisterMetaType<Progress>();
}

} // namespace registries
