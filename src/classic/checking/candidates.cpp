// SPDX-License-Identifier: MIT
#include "candidates.h"

#include "ascii.h"
#include "fields.h"

namespace {
// Expands a name into its lookup candidates, one for each field of the prefix text or of the
// suffix text. The mode decides which text is counted and which side varies. Counting and reading
// fields both split at the same separator, so a number up to the count finds its field as long as
// the text is unchanged.
constexpr const char* kFieldSeparator = ",";
}

TExpansionMode ExpansionMode(bool multiplePrefixes, bool multipleSuffixes) {
    if (multiplePrefixes) return TExpansionMode::MultiplePrefixes;
    if (multipleSuffixes) return TExpansionMode::MultipleSuffixes;
    return TExpansionMode::Single;
}

int AffixFieldCount(const std::string& text) {
    return CountFields(text, kFieldSeparator);
}

std::string AffixField(const std::string& text, int k) {
    // A k past the last field gives an empty affix: if ".com,.net" shrinks to ".com" after the
    // count was taken, k = 2 adds no suffix.
    return trimBlanks(GetField(text, kFieldSeparator, k));
}

int VariantCount(TExpansionMode mode, const std::string& prefixText,
                 const std::string& suffixText) {
    switch (mode) {
    case TExpansionMode::MultiplePrefixes:
        return AffixFieldCount(prefixText);
    case TExpansionMode::MultipleSuffixes:
        return AffixFieldCount(suffixText);
    case TExpansionMode::Single:
        break;
    }
    return 1;
}

std::string Variant(TExpansionMode mode, const std::string& Name, const std::string& prefixText,
                    const std::string& suffixText, int k) {
    const int prefixField = mode == TExpansionMode::MultiplePrefixes ? k : 1;
    const int suffixField = mode == TExpansionMode::MultipleSuffixes ? k : 1;
    return AffixField(prefixText, prefixField) + Name + AffixField(suffixText, suffixField);
}

std::string VariantTag(int k, int n) {
    return "-(" + std::to_string(k) + "/" + std::to_string(n) + ")";
}
