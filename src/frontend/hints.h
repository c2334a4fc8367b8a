// SPDX-License-Identifier: MIT
#pragma once

// Hints where a user slipped: candidates no registry is asked about, said in words that
// point at the slip, and the warnings `namewick check` gives once before a run.

#include <QString>
#include <QStringList>

// Why a candidate is not asked at all, or empty when it is: an IP address, or a name
// without a TLD.
QString candidateHint(const QString& candidate);

// Whether a name (before prefixes and suffixes) already ends in a TLD.
bool hasTld(const QString& name);

// The warning for --suffix fields without a dot ("com" where ".com" was meant), or empty;
// with --tld after them a suffix such as "hq" is meant to stick to the name.
QString suffixWarning(const QStringList& suffixFields, bool tldGiven);

// The warning for a name that already has a TLD while the options add another behind it.
QString nameWithTldWarning(const QString& name, const QString& added);
