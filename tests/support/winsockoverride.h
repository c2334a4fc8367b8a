// SPDX-License-Identifier: MIT
#pragma once

// "wsock32.dll" with some of its exports replaced while the object lives, e.g. a lookup
// that never completes; the plain module comes back when it goes. Functions are looked up
// at every call, so a library loaded before sees the replacements at once.

#include "modules.h"
#include "socketapi.h"
#include "winsocklib.h"

#include <utility>

class WinsockOverride {
  public:
    explicit WinsockOverride(const ModuleExports& replaced) {
        // The first load installs the plain module, which would undo the replacements.
        if (!WinsockLib.IsLoaded()) WinsockLib.Load();
        ModuleExports exports = ws::winsockExports();
        for (const auto& [name, function] : replaced)
            exports[name] = function;
        installModule("wsock32.dll", std::move(exports));
    }
    ~WinsockOverride() { ws::installWinsockModule(); }
    WinsockOverride(const WinsockOverride&) = delete;
    WinsockOverride& operator=(const WinsockOverride&) = delete;
};
