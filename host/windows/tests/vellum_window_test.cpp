// The window that hosts the engine's view, against the stand-in engine.
#include "capture_protection.h"
#include "stand_in_engine/stand_in_engine.h"
#include "vellum_window.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

EngineProject project()
{
    EngineProject p;
    p.assetsPath = L"data\\vellum_assets";
    p.icuDataPath = L"data\\icudtl.dat";
    p.aotLibraryPath = L"data\\app.so";
    return p;
}

class Vellum : public testing::Test {
  protected:
    void SetUp() override { StandInReset(); }
};

} // namespace

TEST_F(Vellum, TheViewGetsTheClientSizeAndThePlugInIsRegistered)
{
    VellumWindow window(project());
    ASSERT_TRUE(window.Open(L"Tarnwell", {10, 10}, {1280, 720}));
    const RECT client = window.ClientBounds();
    const std::string calls = StandInCalls();
    EXPECT_NE(calls.find("controller " + std::to_string(client.right) + "x" + std::to_string(client.bottom)),
              std::string::npos)
        << calls;
    EXPECT_LT(client.right, 1280); // the frame and the title bar take their share
    EXPECT_NE(calls.find("registrar link_opener"), std::string::npos);
    const HWND view = window.viewController()->view()->nativeWindow();
    EXPECT_EQ(::GetParent(view), window.NativeHandle());
}

TEST_F(Vellum, AMessageTheEngineAnswersNeverReachesTheBase)
{
    VellumWindow window(project());
    ASSERT_TRUE(window.Open(L"Tarnwell", {10, 10}, {640, 480}));
    StandInSetAnswer(WM_CLOSE, 7);
    EXPECT_EQ(::SendMessageW(window.NativeHandle(), WM_CLOSE, 0, 0), 7);
    EXPECT_TRUE(::IsWindow(window.NativeHandle())); // default handling would have destroyed it
}

TEST_F(Vellum, FontChangesReloadFontsOnceAndReachDefaultHandling)
{
    VellumWindow window(project());
    ASSERT_TRUE(window.Open(L"Tarnwell", {10, 10}, {640, 480}));
    EXPECT_EQ(::SendMessageW(window.NativeHandle(), WM_FONTCHANGE, 0, 0), 0);
    EXPECT_EQ(count(StandInCalls(), "reload fonts"), 1);
}

TEST_F(Vellum, AFailedViewMakesOpenFailWithNothingRegisteredOrEmbedded)
{
    StandInSetFailView(true);
    VellumWindow window(project());
    EXPECT_FALSE(window.Open(L"Tarnwell", {10, 10}, {640, 480}));
    const std::string calls = StandInCalls();
    EXPECT_NE(calls.find("view refused"), std::string::npos);
    EXPECT_EQ(calls.find("registrar"), std::string::npos);
    EXPECT_EQ(::GetWindow(window.NativeHandle(), GW_CHILD), nullptr);
}

TEST_F(Vellum, ClosingTheWindowShutsTheEngineDown)
{
    auto* window = new VellumWindow(project());
    ASSERT_TRUE(window->Open(L"Tarnwell", {10, 10}, {640, 480}));
    ::DestroyWindow(window->NativeHandle());
    EXPECT_EQ(count(StandInCalls(), "controller destroyed"), 1);
    EXPECT_EQ(window->viewController(), nullptr);
    delete window; // nothing left to release
    EXPECT_EQ(count(StandInCalls(), "controller destroyed"), 1);
}

TEST_F(Vellum, ScreenCapturesAreAllowedByTheFlagOrThePreference)
{
    const wchar_t* const key = L"Software\\tarnwell\\preferences";
    const auto setPreference = [key](DWORD value) {
        return ::RegSetKeyValueW(HKEY_CURRENT_USER, key, L"allowScreenCapture", REG_DWORD, &value,
                                 sizeof value);
    };
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"allowScreenCapture");
    EXPECT_FALSE(ScreenCaptureAllowed({})) << "kept out of captures by default";
    EXPECT_TRUE(ScreenCaptureAllowed({"--allow-screen-capture"}));
    ASSERT_EQ(setPreference(1), ERROR_SUCCESS);
    EXPECT_TRUE(ScreenCaptureAllowed({}));
    ASSERT_EQ(setPreference(0), ERROR_SUCCESS);
    EXPECT_FALSE(ScreenCaptureAllowed({}));
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"allowScreenCapture");
}
