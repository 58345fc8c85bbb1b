#pragma once

#include <windows.h>

#include <string>

// The base of the host's top-level window: registers the window class once, creates the window
// at a DPI-scaled position and size, routes its messages to the object, keeps one child filling
// the client area, and can end the message loop when the window is destroyed.
class Win32Window {
  public:
    struct Origin {
        int x;
        int y;
    };
    struct Extent {
        unsigned int width;
        unsigned int height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    bool Open(const std::wstring& title, const Origin& origin, const Extent& extent);
    void Teardown();
    void EmbedContent(HWND content);
    void SetQuitWhenClosed(bool quitWhenClosed) { quitWhenClosed_ = quitWhenClosed; }
    RECT ClientBounds() const;
    HWND NativeHandle() const { return nativeHandle_; }

    static LRESULT CALLBACK ClassWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // The number of Win32Window objects alive, and whether the class is registered; for the tests.
    static int LiveWindowCount();
    static bool ClassRegistered();
    static constexpr const wchar_t* kClassName = L"VELLUM_RUNNER_WIN32_WINDOW";

  protected:
    virtual LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool AfterOpen() { return true; }
    virtual void BeforeTeardown() {}

  private:
    bool quitWhenClosed_ = false;
    HWND nativeHandle_ = nullptr;
    HWND embeddedContent_ = nullptr;
};
