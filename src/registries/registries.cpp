// SPDX-License-Identifier: MIT
#include "registries.h"

namespace registries {

// Maps lookup channels and verdicts to fixed texts, maps channel texts back, and registers the
// result types with Qt's meta-object system.
QString viaText(Via via) {
    switch (via) {
    case Via::Dns:
        return QStringLiteral("dns");
    case Via::Rdap:
        return QStringLiteral("rdap");
    case Via::Whois:
        return QStringLiteral("whois");
    case Via::None:
        break;
    }
    return {};
}

std::optional<Via> viaNamed(const QString& text) {
    // Compares with viaText() itself, so the two directions cannot drift apart; an empty text
    // gives Via::None, an unknown one nullopt.
    for (const Via via : {Via::None, Via::Dns, Via::Rdap, Via::Whois})
        if (viaText(via) == text) return via;
    return std::nullopt;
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

// Lets queued signal connections carry these types.
void registerMetaTypes() {
    qRegisterMetaType<Result>();
    qRegisterMetaType<Progress>();
}

} // namespace registries
