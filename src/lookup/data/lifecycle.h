// SPDX-License-Identifier: MIT
#pragma once

// What happens to a name after its paid term, per registry family: how long the registry
// waits before it deletes an unrenewed name, how long only the holder may restore it
// (redemption, quarantine), how long it then stays locked before anyone may register it.
// The bundled resources/lifecycle.json holds the rules, each with its public source.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace registries {

struct LifecycleRule {
    QString family; // "gtld", "uk", ...
    // Days after the expiry before the registry deletes an unrenewed name: at the earliest
    // and at the latest (a gTLD registrar may delete any day of the auto-renew grace).
    int graceDays = 0;
    int graceMaxDays = 0;
    int redemptionDays = 0;    // redemption or quarantine: only the holder may restore it
    int pendingDeleteDays = 0; // locked, then released
    // The stages run on the expiry's clock alone: the registry deletes at a fixed time after
    // it (and, for a name deleted early, its status still says so).
    bool fromExpiry = false;
    // The name is released at the expiry's time of day, not some time on the day.
    bool releaseAtTime = false;
    QString source;
};

class LifecycleRules {
  public:
    // The bundled rules, parsed once.
    static const LifecycleRules& bundled();
    // Rules from the JSON form of resources/lifecycle.json; nothing, with *error, when it
    // is not of that form.
    static std::optional<LifecycleRules> parse(const QByteArray& json, const QString& fileName,
                                               QString* error);

    // The rule for a domain (A-label) or a suffix: the family of the longest listed suffix
    // it ends in; else, for a TLD of three letters or more (a gTLD), the default family;
    // else none (a ccTLD nobody listed: its stage is told, but no release predicted).
    const LifecycleRule* ruleFor(QStringView domain) const;
    const LifecycleRule* family(const QString& name) const;

  private:
    QHash<QString, LifecycleRule> families;
    QHash<QString, QString> suffixes; // suffix -> family
    QString defaultFamily;
};

} // namespace registries
