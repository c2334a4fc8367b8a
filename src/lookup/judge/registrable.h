// SPDX-License-Identifier: MIT
#pragma once

// Whether a registry registers a name at all, by its published rules (registryrules.h):
// a name that breaks one is reserved without asking anyone.

#include "registrydata.h"

#include <QString>

namespace registries {

// Why the registry would not register this registrable domain (lower-case A-labels, as
// normalise gives it): "not registrable: <rule> (<source>)"; empty when no rule stands in
// its way. Cheap for a name no rule touches: one look-up per suffix of the name.
QString notRegistrable(const RegistryData& data, QStringView aceDomain);

} // namespace registries
