// SPDX-License-Identifier: MIT
#include "resultrecord.h"

// Copies a lookup result into a store record and back, field by field. Verdict and via are kept as
// their texts, so changing those texts affects how existing records read back. The time of the
// check exists only in the record, and resultOf() does not return it. A new field must be added to
// both functions or it is lost on the way.
store::Record recordOf(const registries::Result& r, const QDateTime& checked) {
    store::Record record;
    record.checked = checked;
    record.candidate = r.candidate;
    record.ace = r.ace;
    record.verdict = registries::verdictText(r.verdict);
    record.via = registries::viaText(r.via);
    record.server = r.server;
    record.reason = r.reason;
    record.httpStatus = r.httpStatus;
    record.expires = r.expires;
    record.registrar = r.registrar;
    record.events = r.events;
    record.status = r.rdapStatus;
    return record;
}

registries::Result resultOf(const store::Record& record) {
    registries::Result r;
    r.candidate = record.candidate;
    r.ace = record.ace;
    // Text that matches none of these three leaves the verdict a new Result starts with.
    for (const registries::Verdict v : {registries::Verdict::Available, registries::Verdict::OnHold,
                                        registries::Verdict::Reserved})
        if (registries::verdictText(v) == record.verdict) r.verdict = v;
    // An unknown name becomes Via::None instead of failing the read.
    r.via = registries::viaNamed(record.via).value_or(registries::Via::None);
    r.server = record.server;
    r.reason = record.reason;
    r.httpStatus = record.httpStatus;
    r.expires = record.expires;
    r.registrar = record.registrar;
    r.events = record.events;
    r.rdapStatus = record.status;
    return r;
}
