// SPDX-License-Identifier: MIT
#pragma once

// Turns a candidate as typed into the registrable domain to ask about, or says why it
// cannot be asked.

#include <QString>

namespace registries {

struct NormalisedName {
    QString ace;   // lower-case A-labels, no trailing dot; empty when not a valid name
    QString tld;   // the last label of ace
    QString error; // why the name is not looked up; empty when it is
};

// Trims, strips one trailing dot, lower-cases, converts with UTS #46 non-transitional
// processing and checks the result against the public suffix list (ICANN section): only
// a registrable domain (one label below a public suffix) is looked up.
NormalisedName normalise(const QString& candidate);

} // namespace registries
