#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Keeping the window, which shows record text and pictures, out of screenshots, screen sharing and
// the system's timeline of snapshots: SetWindowDisplayAffinity with WDA_EXCLUDEFROMCAPTURE (Windows 10
// 2004 and later). A remote desktop or a magnifier then shows the window black, so the user may
// allow captures: the flag --allow-screen-capture, or the preference allowScreenCapture (a DWORD
// under HKEY_CURRENT_USER\Software\tarnwell\preferences) not 0.
bool ScreenCaptureAllowed(const std::vector<std::string>& arguments);

// Asks Windows to keep `window` (a top-level one) out of captures. Where it refuses (older Windows;
// Wine), the program goes on and says so once, on standard error.
void ExcludeFromCapture(HWND window);

// While it lives, every top-level window of this process is kept out of captures as it is made,
// shown or brought to the front: besides the main window, the toolkit's dialogs and menus and the
// system's own file dialog, which show record text too (a picture's file name is its title).
// Windows tells of these through its accessibility events, whatever made the window; they arrive
// on this thread while it takes messages, modal loops included.
class CaptureExclusionForAllWindows {
  public:
    CaptureExclusionForAllWindows();
    ~CaptureExclusionForAllWindows();
    CaptureExclusionForAllWindows(const CaptureExclusionForAllWindows&) = delete;
    CaptureExclusionForAllWindows& operator=(const CaptureExclusionForAllWindows&) = delete;

  private:
    HWINEVENTHOOK madeOrShown_;
    HWINEVENTHOOK broughtToFront_;
};
