// SPDX-License-Identifier: MIT
#pragma once

// The one-server trap: the window's WHOIS method sends every candidate to the one server
// of the Settings page, and a registry's server asked about a TLD it does not hold answers
// "No match", which reads as available. Before such a run the window says so, once.

#include "registrydata.h"

#include <string>
#include <vector>

// The warning for a run of the WHOIS method that sends these candidates (bytes, as the
// lists hold them) to serverText ("host" or "host:port"): how many belong to TLDs that,
// by the registry table, another server serves, and the hint to tick the automatic
// lookup. Empty when there are none, or when the server is none the table knows (a
// test server, a proxy of the user's own): then the table cannot tell.
std::string OneServerWarning(const std::vector<std::string>& candidates,
                             const std::string& serverText, const registries::RegistryData& data);
