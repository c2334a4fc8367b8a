// SPDX-License-Identifier: MIT
#include "exception.h"
#include "msgwindow.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Message = std::tuple<UINT, WPARAM, LPARAM>;

// A window that records what reaches its procedure, and on which thread.
struct RecordingWindow {
    RecordingWindow()
        : handle(AllocateHWnd([this](UINT msg, WPARAM w, LPARAM l) {
              received.emplace_back(msg, w, l);
              threads.push_back(std::this_thread::get_id());
              return LRESULT(msg + 1);
          })) {}
    ~RecordingWindow() { DeallocateHWnd(handle); }
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    std::vector<Message> received;
    std::vector<std::thread::id> threads;
    HWND handle;
};

} // namespace

class TestMsgWindow : public QObject {
    Q_OBJECT
  private slots:
    void cleanup();

    void postedInOrder();
    void postedFromOtherThreads();
    void releasedWindowDropsMessages();
    void handlesAreNotReused();
    void sendMessageCallsAtOnce();
    void procedureMayReleaseItsWindow();
    void procedureErrorsAreHandled();
    void waitMessageBlocksUntilAMessage();
    void registeredMessages();
};

void TestMsgWindow::cleanup() {
    setErrorPresenter({});
}

void TestMsgWindow::postedInOrder() {
    RecordingWindow window;
    QVERIFY(window.handle != 0);
    for (UINT i = 0; i < 5; ++i)
        QVERIFY(PostMessage(window.handle, WM_USER + i, i * 10, -LPARAM(i)));
    QVERIFY(window.received.empty()); // queued, not called
    ProcessMessages();
    const std::vector<Message> expected{{WM_USER, 0, 0},
                                        {WM_USER + 1, 10, -1},
                                        {WM_USER + 2, 20, -2},
                                        {WM_USER + 3, 30, -3},
                                        {WM_USER + 4, 40, -4}};
    QVERIFY(window.received == expected);
}

// Worker threads post; the procedure runs on the main thread only.
void TestMsgWindow::postedFromOtherThreads() {
    RecordingWindow window;
    constexpr int kThreads = 4;
    constexpr int kEach = 250;
    std::atomic<int> refused{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                if (!PostMessage(window.handle, WM_USER, WPARAM(t), LPARAM(i))) ++refused;
        });
    for (auto& w : workers)
        w.join();
    ProcessMessages();
    QCOMPARE(refused.load(), 0);
    QCOMPARE(int(window.received.size()), kThreads * kEach);
    for (const auto id : window.threads)
        QVERIFY(id == std::this_thread::get_id());
    // Each thread's messages keep their order.
    std::vector<LPARAM> next(kThreads, 0);
    for (const auto& [msg, w, l] : window.received) {
        QCOMPARE(l, next[w]);
        ++next[w];
    }
}

void TestMsgWindow::releasedWindowDropsMessages() {
    auto window = std::make_unique<RecordingWindow>();
    const HWND handle = window->handle;
    int calls = 0;
    const HWND other = AllocateHWnd([&](UINT, WPARAM, LPARAM) {
        ++calls;
        return LRESULT(0);
    });
    // Queued before the release: dropped when it comes up.
    QVERIFY(PostMessage(other, WM_USER, 0, 0));
    DeallocateHWnd(other);
    ProcessMessages();
    QCOMPARE(calls, 0);
    // Posted after the release: refused at once.
    QVERIFY(!PostMessage(other, WM_USER, 0, 0));
    QVERIFY(!PostMessage(0, WM_USER, 0, 0));
    bool lateAccepted = true;
    std::thread late([&] { lateAccepted = PostMessage(other, WM_USER, 0, 0); });
    late.join();
    QVERIFY(!lateAccepted);
    ProcessMessages();
    QCOMPARE(calls, 0);
    // The living window is not disturbed.
    QVERIFY(PostMessage(handle, WM_USER, 1, 2));
    ProcessMessages();
    QCOMPARE(int(window->received.size()), 1);
}

void TestMsgWindow::handlesAreNotReused() {
    std::vector<HWND> seen;
    for (int i = 0; i < 20; ++i) {
        const HWND h = AllocateHWnd([](UINT, WPARAM, LPARAM) { return LRESULT(0); });
        QVERIFY(h != 0);
        QVERIFY(std::find(seen.begin(), seen.end(), h) == seen.end());
        seen.push_back(h);
        DeallocateHWnd(h);
    }
    // A message for an old handle never reaches a newer window.
    RecordingWindow window;
    for (const HWND h : seen)
        QVERIFY(!PostMessage(h, WM_USER, 0, 0));
    ProcessMessages();
    QVERIFY(window.received.empty());
}

void TestMsgWindow::sendMessageCallsAtOnce() {
    RecordingWindow window;
    QCOMPARE(SendMessage(window.handle, WM_USER + 7, 3, 4), LRESULT(WM_USER + 8));
    QCOMPARE(int(window.received.size()), 1);
    QVERIFY(window.received[0] == Message(WM_USER + 7, 3, 4));
    HWND gone = AllocateHWnd([](UINT, WPARAM, LPARAM) { return LRESULT(5); });
    DeallocateHWnd(gone);
    QCOMPARE(SendMessage(gone, WM_USER, 0, 0), LRESULT(0));
}

void TestMsgWindow::procedureMayReleaseItsWindow() {
    HWND self = 0;
    int calls = 0;
    self = AllocateHWnd([&](UINT, WPARAM, LPARAM) {
        ++calls;
        DeallocateHWnd(self); // the procedure being run must survive this
        return LRESULT(0);
    });
    QVERIFY(PostMessage(self, WM_USER, 0, 0));
    QVERIFY(PostMessage(self, WM_USER, 0, 0));
    ProcessMessages();
    QCOMPARE(calls, 1);
}

// A procedure's exception stops at the message loop; later messages still arrive.
void TestMsgWindow::procedureErrorsAreHandled() {
    QByteArrayList boxes;
    setErrorPresenter([&](const std::string& text) { boxes << QByteArray::fromStdString(text); });
    int calls = 0;
    const HWND h = AllocateHWnd([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        ++calls;
        if (msg == WM_USER) throw Exception("Operation has been canceled");
        return 0;
    });
    QVERIFY(PostMessage(h, WM_USER, 0, 0));
    QVERIFY(PostMessage(h, WM_USER + 1, 0, 0));
    ProcessMessages();
    DeallocateHWnd(h);
    QCOMPARE(calls, 2);
    QCOMPARE(boxes, QByteArrayList{"Operation has been canceled."});
}

void TestMsgWindow::waitMessageBlocksUntilAMessage() {
    RecordingWindow window;
    std::atomic<bool> posted{false};
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        posted = true;
        PostMessage(window.handle, WM_USER, 0, 0);
    });
    // A safety net so a lost wake-up fails the test instead of hanging it.
    bool gaveUp = false;
    QTimer::singleShot(10000, [&] { gaveUp = true; });
    while (window.received.empty() && !gaveUp)
        WaitMessage();
    poster.join();
    QVERIFY(!gaveUp);
    QVERIFY(posted.load());
    QCOMPARE(int(window.received.size()), 1);
}

void TestMsgWindow::registeredMessages() {
    const UINT a = RegisterWindowMessageA("RASDIALEVENT");
    const UINT b = RegisterWindowMessageA("OtherEvent");
    QCOMPARE(RegisterWindowMessageA("RASDIALEVENT"), a);
    QVERIFY(a != b);
    // Registered numbers stay clear of the fixed message numbers.
    QVERIFY(a >= 0xC000 && b >= 0xC000);
}

QTEST_GUILESS_MAIN(TestMsgWindow)
#include "tst_msgwindow.moc"
