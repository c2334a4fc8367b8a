// SPDX-License-Identifier: MIT
#include "msgwindow.h"

#include "exception.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// Runs window procedures on top of Qt's event loop. PostMessage wraps a message in an event for
// one dispatcher object, which looks the window up on delivery and calls its procedure;
// SendMessage does the same lookup directly in the caller's thread. A single registry, guarded by
// its mutex, holds the procedures, the handle counter and the registered message numbers.
const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct MessageEvent : QEvent {
    MessageEvent(HWND w, UINT m, WPARAM wp, LPARAM lp)
        : QEvent(kMessageEvent), window(w), msg(m), wParam(wp), lParam(lp) {}
    HWND window;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Delivers posted messages on the main thread.
class Dispatcher : public QObject {
  public:
    bool event(QEvent* e) override;
};

struct Registry {
    std::mutex lock; // guards windows' keys and dispatcher for posting threads
    std::unordered_map<HWND, WndProcFn> windows;
    HWND next = 0x1000;
    QPointer<Dispatcher> dispatcher;
    std::map<std::string, UINT> registered;
    UINT nextRegistered = 0xC000;
};

Registry& registry() {
    static Registry r;
    return r;
}

LRESULT deliver(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    WndProcFn proc;
    {
        // The lock covers the lookup only. The mutex is not recursive, so a procedure that posts a
        // message or allocates a window would deadlock if it were called with the lock held.
        std::lock_guard guard(registry().lock);
        const auto it = registry().windows.find(window);
        // A window released after the message was posted ends here.
        if (it == registry().windows.end()) return 0;
        proc = it->second; // a copy: the procedure may release its own window
    }
    return proc(msg, wParam, lParam);
}

bool Dispatcher::event(QEvent* e) {
    if (e->type() != kMessageEvent) return QObject::event(e);
    auto* m = static_cast<MessageEvent*>(e);
    guarded([&] { deliver(m->window, m->msg, m->wParam, m->lParam); });
    return true;
}

} // namespace

HWND AllocateHWnd(WndProcFn proc) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // The QPointer turns null when the application deletes its child, so a later allocation makes
    // a new dispatcher.
    if (!r.dispatcher) {
        r.dispatcher = new Dispatcher;
        if (auto* app = QCoreApplication::instance()) {
            // The move comes first: Qt refuses to move an object that has a parent, and parent and
            // child must live in the same thread.
            r.dispatcher->moveToThread(app->thread());
            r.dispatcher->setParent(app);
        }
    }
    const HWND handle = ++r.next;
    r.windows.emplace(handle, std::move(proc));
    return handle;
}

void DeallocateHWnd(HWND window) {
    std::lock_guard guard(registry().lock);
    registry().windows.erase(window);
}

bool PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (!r.dispatcher || r.windows.find(window) == r.windows.end()) return false;
    // Qt takes ownership of the event and deletes it after delivery.
    QCoreApplication::postEvent(r.dispatcher.data(), new MessageEvent(window, msg, wParam, lParam));
    return true;
}

LRESULT SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    return deliver(window, msg, wParam, lParam);
}

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

UINT RegisterWindowMessageA(const char* name) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // A known name keeps its number, and the counter advances only for a new one: the first name
    // gets 0xC000, the second 0xC001.
    const auto [it, added] = r.registered.emplace(name, r.nextRegistered);
    if (added) ++r.nextRegistered;
    return it->second;
}

void ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitMessage() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
