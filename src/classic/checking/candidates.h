// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// How a name becomes its candidates: with the first prefix and suffix field only, or with
// every field of the prefix text or of the suffix text.
enum class TExpansionMode { Single, MultiplePrefixes, MultipleSuffixes };

// The mode of the two check boxes; "Multiple prefixes" wins when both are set.
TExpansionMode ExpansionMode(bool multiplePrefixes, bool multipleSuffixes);

// The number of candidates of a name: 1 in the single mode, else the number of fields of
// the prefix or suffix text (0 for an empty text, so the name yields no candidate).
int VariantCount(TExpansionMode mode, const std::string& prefixText, const std::string& suffixText);

// The number of comma-separated fields of a prefix or suffix text, and field k (from 1)
// without the blanks around it: ".com, .net" is typed as often as ".com,.net" and means the
// same.
int AffixFieldCount(const std::string& text);
std::string AffixField(const std::string& text, int k);

// Candidate k (from 1) of Name, with the blanks around each field dropped. The caller passes the
// texts as they are now: a run reads them afresh for every variant while the count stays fixed.
std::string Variant(TExpansionMode mode, const std::string& Name, const std::string& prefixText,
                    const std::string& suffixText, int k);

// "-(k/n)", the tag of variant k of n in a multiple mode; the single mode has no tag.
std::string VariantTag(int k, int n);
