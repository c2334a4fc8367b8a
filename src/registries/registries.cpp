// SPDX-License-Identifier: MIT
#include "registries.h"

namespace registries {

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
