// SPDX-License-Identifier: MIT
#pragma once

#include "memolines.h"

#include <string>
#include <string_view>
#include <vector>

// The outcome of one lookup. The values are the codes the post-lookup command receives.
enum class CandidateClass { Available = 1, OnHold = 2, Reserved = 3 };

int ClassCode(CandidateClass cls);

// Available when some line holds the no-hit text, otherwise on hold when some line holds
// the on-hold text, otherwise reserved. Case is ignored over A to Z only; each line is
// searched on its own, and an empty marker text is never found.
CandidateClass Classify(const TMemoLines& Lines, const std::string& NoHitText,
                        const std::string& OnHoldText);

// The report's status line of the class: "****:STAT: AVAILABLE" and so on.
const char* ReportStatusLine(CandidateClass cls);
// The summary heading of the class's result list, before its count: "****:AVAL: ...".
const char* SummaryHeading(CandidateClass cls);
