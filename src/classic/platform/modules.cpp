// SPDX-License-Identifier: MIT
#include "modules.h"

#include "ascii.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace {

// Keeps a process-wide table of named export maps and hands out counted handles to them. Loading
// ties a lower-cased name to a handle; an export lookup goes from the handle back to the name and
// then to the map installed at that moment, so replacing or removing a module also affects handles
// already given out. One mutex guards all of it.
struct Loaded {
    std::string name;
    int references = 0;
};

struct Table {
    std::mutex lock;
    std::map<std::string, ModuleExports> installed; // by lower-cased name
    std::unordered_map<HMODULE, Loaded> loaded;
    std::map<std::string, HMODULE> handleOf;
    // Raised before use, so the first handle is 0x10001; a number is not handed out again after
    // its release.
    HMODULE next = 0x10000;
};

Table& table() {
    static Table t;
    return t;
}

std::string lower(const std::string& s) {
    return asciiLower(std::string_view(s));
}

} // namespace

void installModule(const std::string& name, ModuleExports exports) {
    std::lock_guard guard(table().lock);
    table().installed[lower(name)] = std::move(exports);
}

void removeModule(const std::string& name) {
    std::lock_guard guard(table().lock);
    table().installed.erase(lower(name));
}

HMODULE LoadLibraryA(const char* name) {
    if (!name) return 0;
    Table& t = table();
    std::lock_guard guard(t.lock);
    const std::string key = lower(name);
    if (t.installed.find(key) == t.installed.end()) return 0;
    // The 0 is a placeholder for a new name; a name already loaded keeps its handle and only gains
    // a reference.
    auto [it, added] = t.handleOf.emplace(key, 0);
    if (added) {
        it->second = ++t.next;
        t.loaded[it->second] = Loaded{key, 0};
    }
    ++t.loaded[it->second].references;
    return it->second;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    const auto loaded = t.loaded.find(module);
    if (loaded == t.loaded.end() || !name) return nullptr;
    const auto mod = t.installed.find(loaded->second.name);
    if (mod == t.installed.end()) return nullptr;
    const auto fn = mod->second.find(std::string_view(name));
    return fn == mod->second.end() ? nullptr : fn->second;
}

bool FreeLibrary(HMODULE module) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    const auto it = t.loaded.find(module);
    if (it == t.loaded.end()) return false;
    // The last release drops both directions of the mapping, so the next load of the name gets a
    // new handle.
    if (--it->second.references <= 0) {
        t.handleOf.erase(it->second.name);
        t.loaded.erase(it);
    }
    return true;
}
