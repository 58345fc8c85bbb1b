// The window base: DPI scaling, messages before and after content, quitting, reopening, the class.
#include "stand_in_engine/stand_in_engine.h"
#include "win32_window.h"

#include <gtest/gtest.h>

namespace {

class Window : public testing::Test {
  protected:
    void SetUp() override { StandInReset(); }
};

bool quitPosted()
{
    MSG message;
    return ::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
}

} // namespace

TEST_F(Window, OpensScaledByTheDpiOfTheNearestMonitorWithinItsWorkArea)
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT work = monitor.rcWork;
    struct Case {
        UINT dpi;
        RECT expected;
    };
    for (const Case& c : {Case{96, {10, 10, 1290, 730}}, Case{144, {15, 15, 1935, 1095}},
                          Case{120, {12, 12, 1612, 912}}, Case{960, {100, 100, work.right, work.bottom}}}) {
        StandInSetDpi(c.dpi);
        Win32Window window;
        ASSERT_TRUE(window.Open(L"Tarnwell", {10, 10}, {1280, 720})) << c.dpi;
        RECT outer;
        ::GetWindowRect(window.NativeHandle(), &outer);
        EXPECT_EQ(outer.left, c.expected.left) << c.dpi;
        EXPECT_EQ(outer.top, c.expected.top) << c.dpi;
        EXPECT_EQ(outer.right - outer.left, c.expected.right - c.expected.left) << c.dpi;
        EXPECT_EQ(outer.bottom - outer.top, c.expected.bottom - c.expected.top) << c.dpi;
        EXPECT_TRUE(::IsWindowVisible(window.NativeHandle()));
        wchar_t title[32];
        ::GetWindowTextW(window.NativeHandle(), title, 32);
        EXPECT_STREQ(title, L"Tarnwell");
    }
}

TEST_F(Window, MessagesBeforeContentChangeNothing)
{
    Win32Window window;
    ASSERT_TRUE(window.Open(L"t", {10, 10}, {400, 300}));
    EXPECT_EQ(::SendMessageW(window.NativeHandle(), WM_SIZE, 0, MAKELPARAM(100, 100)), 0);
    EXPECT_EQ(::SendMessageW(window.NativeHandle(), WM_ACTIVATE, WA_ACTIVE, 0), 0);
}

TEST_F(Window, EmbeddedContentFillsTheClientAreaAndFollowsDpiChanges)
{
    Win32Window window;
    ASSERT_TRUE(window.Open(L"t", {10, 10}, {400, 300}));
    const HWND content = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5,
                                           window.NativeHandle(), nullptr, nullptr, nullptr);
    window.EmbedContent(content);
    RECT client = window.ClientBounds(), inner;
    ::GetClientRect(content, &inner);
    EXPECT_EQ(inner.right, client.right);
    EXPECT_EQ(inner.bottom, client.bottom);
    EXPECT_EQ(::GetParent(content), window.NativeHandle());

    RECT suggested{30, 40, 830, 640};
    EXPECT_EQ(::SendMessageW(window.NativeHandle(), WM_DPICHANGED, MAKEWPARAM(120, 120),
                             reinterpret_cast<LPARAM>(&suggested)),
              0);
    RECT outer;
    ::GetWindowRect(window.NativeHandle(), &outer);
    EXPECT_EQ(outer.left, 30);
    EXPECT_EQ(outer.top, 40);
    EXPECT_EQ(outer.right, 830);
    EXPECT_EQ(outer.bottom, 640);
    client = window.ClientBounds();
    ::GetClientRect(content, &inner);
    EXPECT_EQ(inner.right, client.right); // WM_SIZE resized the content
}

TEST_F(Window, QuitsOnlyWhenAskedTo)
{
    while (quitPosted()) {
    }
    {
        Win32Window window;
        ASSERT_TRUE(window.Open(L"t", {10, 10}, {400, 300}));
        ::DestroyWindow(window.NativeHandle());
        EXPECT_EQ(window.NativeHandle(), nullptr);
        EXPECT_FALSE(quitPosted());
    }
    Win32Window window;
    ASSERT_TRUE(window.Open(L"t", {10, 10}, {400, 300}));
    window.SetQuitWhenClosed(true);
    ::SendMessageW(window.NativeHandle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(window.NativeHandle(), nullptr);
    MSG message;
    ASSERT_TRUE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 0u);
    EXPECT_FALSE(quitPosted()); // exactly one
}

TEST_F(Window, ReopeningReplacesTheWindowAndTheClassGoesWithTheLastObject)
{
    auto* first = new Win32Window;
    ASSERT_TRUE(first->Open(L"t", {10, 10}, {400, 300}));
    const HWND earlier = first->NativeHandle();
    ASSERT_TRUE(first->Open(L"t", {10, 10}, {400, 300}));
    EXPECT_FALSE(::IsWindow(earlier));
    EXPECT_TRUE(::IsWindow(first->NativeHandle()));
    EXPECT_TRUE(Win32Window::ClassRegistered());

    auto* second = new Win32Window;
    ASSERT_TRUE(second->Open(L"t", {10, 10}, {400, 300}));
    ::DestroyWindow(second->NativeHandle());
    EXPECT_TRUE(Win32Window::ClassRegistered()); // a closed window leaves the class alone
    delete first;
    EXPECT_TRUE(Win32Window::ClassRegistered()); // one object is left
    EXPECT_EQ(Win32Window::LiveWindowCount(), 1);
    delete second;
    EXPECT_EQ(Win32Window::LiveWindowCount(), 0);
    EXPECT_FALSE(Win32Window::ClassRegistered());
    WNDCLASSW description;
    EXPECT_FALSE(::GetClassInfoW(::GetModuleHandleW(nullptr), Win32Window::kClassName, &description));
}
