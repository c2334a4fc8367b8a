// SPDX-License-Identifier: MIT
#include "classify.h"

#include "ascii.h"

// Sorts a reply into one of three classes by searching its lines for two marker texts, and
// supplies the code and report wording of each class. The code is the enum's own value, so
// renumbering the enum changes what the post-lookup command is given.
int ClassCode(CandidateClass cls) {
    return static_cast<int>(cls);
}

CandidateClass Classify(const TMemoLines& Lines, const std::string& NoHitText,
                        const std::string& OnHoldText) {
    const std::string noHit = asciiLower(NoHitText);
    const std::string onHold = asciiLower(OnHoldText);
    bool noHitSeen = false;
    bool onHoldSeen = false;
    for (std::size_t i = 0; i < Lines.Count(); ++i) {
        const std::string lower = asciiLower(Lines.Line(i));
        // An empty text would be "found" in every line by a plain search.
        if (!noHit.empty() && lower.find(noHit) != std::string::npos) noHitSeen = true;
        if (!onHold.empty() && lower.find(onHold) != std::string::npos) onHoldSeen = true;
    }
    if (noHitSeen) return CandidateClass::Available;
    if (onHoldSeen) return CandidateClass::OnHold;
    // A reply without lines ends here too.
    return CandidateClass::Reserved;
}

const char* ReportStatusLine(CandidateClass cls) {
    switch (cls) {
    case CandidateClass::Available:
        return "****:STAT: AVAILABLE";
    case CandidateClass::OnHold:
        return "****:STAT: ON-HOLD";
    case CandidateClass::Reserved:
        break;
    }
    return "****:STAT: RESERVED";
}

const char* SummaryHeading(CandidateClass cls) {
    switch (cls) {
    case CandidateClass::Available:
        return "****:AVAL: Available domain names ";
    case CandidateClass::OnHold:
        return "****:HOLD: Domain names on hold ";
    case CandidateClass::Reserved:
        break;
    }
    return "****:RSVD: Reserved domain names ";
}
