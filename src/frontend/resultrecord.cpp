// SPDX-License-Identifier: MIT
#include "resultrecord.h"

#include <tuple>

namespace {

// The fields both shapes hold as they are; the verdict and the path are words in the store,
// mapped beside the list.
constexpr auto kSameFields = std::tuple{
    std::pair{&registries::Result::candidate, &store::Record::candidate},
    std::pair{&registries::Result::ace, &store::Record::ace},
    std::pair{&registries::Result::server, &store::Record::server},
    std::pair{&registries::Result::reason, &store::Record::reason},
    std::pair{&registries::Result::httpStatus, &store::Record::httpStatus},
    std::pair{&registries::Result::expires, &store::Record::expires},
    std::pair{&registries::Result::registrar, &store::Record::registrar},
    std::pair{&registries::Result::events, &store::Record::events},
    std::pair{&registries::Result::rdapStatus, &store::Record::status},
    std::pair{&registries::Result::stage, &store::Record::stage},
    std::pair{&registries::Result::releases, &store::Record::releases},
    std::pair{&registries::Result::releaseCertainty, &store::Record::releaseCertainty},
};

// Kept only where the window asks for them: the reply can be long.
constexpr auto kReplyFields = std::tuple{
    std::pair{&registries::Result::matchedLine, &store::Record::matchedLine},
    std::pair{&registries::Result::reply, &store::Record::reply},
};

// Each pair holds the Result member first and the Record member second. The fold over the comma
// operator assigns them one by one in list order, and a pair whose types do not convert fails to
// compile.
template <typename Fields>
void toRecord(const registries::Result& r, store::Record& record, const Fields& fields) {
    std::apply([&](const auto&... field) { ((record.*field.second = r.*field.first), ...); },
               fields);
}

// The same pairs read the other way round, so a field cannot be written from one list and read
// from another.
template <typename Fields>
void toResult(const store::Record& record, registries::Result& r, const Fields& fields) {
    std::apply([&](const auto&... field) { ((r.*field.first = record.*field.second), ...); },
               fields);
}

} // namespace

store::Record recordOf(const registries::Result& r, const QDateTime& checked, bool withReply) {
    store::Record record;
    record.checked = checked;
    toRecord(r, record, kSameFields);
    // Without the reply, these two fields keep the values of a fresh Record, and resultOf later
    // copies those back like the rest.
    if (withReply) toRecord(r, record, kReplyFields);
    record.verdict = registries::verdictText(r.verdict);
    record.via = registries::viaText(r.via);
    return record;
}

registries::Result resultOf(const store::Record& record) {
    registries::Result r;
    toResult(record, r, kSameFields);
    toResult(record, r, kReplyFields);
    // The stored word is compared with the text of each decided verdict. A word that matches none
    // of the three leaves r.verdict as a new Result has it.
    for (const registries::Verdict v : {registries::Verdict::Available, registries::Verdict::OnHold,
                                        registries::Verdict::Reserved})
        if (registries::verdictText(v) == record.verdict) r.verdict = v;
    // A path word that viaNamed does not know becomes Via::None, so the rest of the record is
    // still usable.
    r.via = registries::viaNamed(record.via).value_or(registries::Via::None);
    return r;
}
