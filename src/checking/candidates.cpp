// SPDX-License-Identifier: MIT
#include "candidates.h"

#include "ascii.h"
#include "fields.h"

namespace {
// Builds the candidates of one name by joining a prefix field, the name and a suffix field. The
// caller picks a mode, takes the count for that mode, then asks for each variant by its number,
// from 1 up to the count. Nothing is kept between the calls, so the texts and the mode must be
// passed in each time.
constexpr const char* kFieldSeparator = ",";
}

TExpansionMode ExpansionMode(bool multiplePrefixes, bool multipleSuffixes) {
    if (multiplePrefixes) return TExpansionMode::MultiplePrefixes;
    if (multipleSuffixes) return TExpansionMode::MultipleSuffixes;
    return TExpansionMode::Single;
}

int VariantCount(TExpansionMode mode, const std::string& prefixText,
                 const std::string& suffixText) {
    switch (mode) {
    case TExpansionMode::MultiplePrefixes:
        return CountFields(prefixText, kFieldSeparator);
    case TExpansionMode::MultipleSuffixes:
        return CountFields(suffixText, kFieldSeparator);
    case TExpansionMode::Single:
        break;
    }
    return 1;
}

std::string Variant(TExpansionMode mode, const std::string& Name, const std::string& prefixText,
                    const std::string& suffixText, int k) {
    // Only the side the mode names follows k; the other stays at field 1. In MultipleSuffixes with
    // k = 2, prefix field 1 and suffix field 2 are used.
    const int prefixField = mode == TExpansionMode::MultiplePrefixes ? k : 1;
    const int suffixField = mode == TExpansionMode::MultipleSuffixes ? k : 1;
    // ".com, .net" is typed as often as ".com,.net" and means the same.
    return trimBlanks(GetField(prefixText, kFieldSeparator, prefixField)) + Name +
           trimBlanks(GetField(suffixText, kFieldSeparator, suffixField));
}

std::string VariantTag(int k, int n) {
    return "-(" + std::to_string(k) + "/" + std::to_string(n) + ")";
}
