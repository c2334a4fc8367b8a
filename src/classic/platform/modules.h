// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

// Built-in modules with exports by name, in place of libraries loaded at run time.
using HMODULE = std::uintptr_t; // 0 when loading failed; loaded handles are above 32
using FARPROC = void (*)();

// Transparent comparison: a lookup by a C string builds no temporary string.
using ModuleExports = std::map<std::string, FARPROC, std::less<>>;

// Makes a module loadable under its name (case-insensitive), replacing an earlier one.
// The socket layer installs "wsock32.dll"; tests install and remove others.
void installModule(const std::string& name, ModuleExports exports);
void removeModule(const std::string& name);

HMODULE LoadLibraryA(const char* name);
// Returns nullptr when the module is not loaded or lacks the export.
FARPROC GetProcAddress(HMODULE module, const char* name);
bool FreeLibrary(HMODULE module);

// Casts an export to its function type.
template <class Fn> Fn procAs(FARPROC p) {
    return reinterpret_cast<Fn>(p);
}
template <class Fn> FARPROC asProc(Fn f) {
    return reinterpret_cast<FARPROC>(f);
}
