// SPDX-License-Identifier: MIT
#include "settings.h"

TMultipleMode MulPreSufFromText(const std::string& Text) {
    // front() needs a character, so empty text leaves here, with Known false.
    if (Text.empty()) return {};
    switch (Text.front()) {
    case 'N':
        return {true, false, false};
    case 'P':
        return {true, true, false};
    case 'S':
        return {true, false, true};
    default:
        return {};
    }
}

// Prefixes are tested first: with both boxes on the text is "P", which MulPreSufFromText reads as
// prefixes alone.
std::string MulPreSufToText(bool Prefixes, bool Suffixes) {
    if (Prefixes) return "P";
    return Suffixes ? "S" : "N";
}

TServerType ServerTypeFromText(const std::string& Text) {
    if (Text == "1") return TServerType::Web;
    if (Text == "2") return TServerType::WhoIs;
    return TServerType::Unknown;
}

std::string ServerTypeToText(bool Web) {
    return Web ? "1" : "2";
}
