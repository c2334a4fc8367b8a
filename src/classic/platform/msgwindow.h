// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>

// Hidden message windows: a handle with a window procedure, reached by posted messages.
using HWND = std::uintptr_t; // 0 is no window
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT = unsigned int;
using WndProcFn = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)>;

constexpr UINT WM_USER = 0x0400;

// Main thread only. Handles are never reused, so a message for a released window is
// dropped instead of reaching a newer one.
HWND AllocateHWnd(WndProcFn proc);
void DeallocateHWnd(HWND window);

// Any thread. Queues the message for the window's procedure on the main thread; false
// when the window does not exist (the message is dropped).
bool PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
// Main thread. Calls the window's procedure at once; 0 for an unknown window.
LRESULT SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// A process-wide message number for a name, the same for every call with that name.
UINT RegisterWindowMessageA(const char* name);

// Handles the events that are pending now, then returns.
void ProcessMessages();
// Blocks until at least one event arrives and handles it: the idle pass of every wait.
void WaitMessage();
