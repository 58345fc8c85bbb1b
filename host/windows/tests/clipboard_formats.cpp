// Lists what the clipboard holds, as another Windows program sees it, for the tests under Wine:
// one line per format, its registered name (or CF_ and its number for a standard one); a format
// of four bytes or fewer also shows its value as a number, so that a DWORD hint reads
// "CanIncludeInClipboardHistory 0". With --read-all, every format's data is fetched, as
// clipboard managers do, and each line ends with its size in bytes. Exit code 1 when the clipboard
// cannot be opened.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const bool readAll = argc == 2 && std::strcmp(argv[1], "--read-all") == 0;
    bool opened = false;
    for (int attempt = 0; attempt < 50 && !opened; ++attempt) { // another program may hold it a moment
        opened = ::OpenClipboard(nullptr) != 0;
        if (!opened) {
            ::Sleep(100);
        }
    }
    if (!opened) {
        std::puts("the clipboard cannot be opened");
        return 1;
    }
    for (UINT format = ::EnumClipboardFormats(0); format != 0; format = ::EnumClipboardFormats(format)) {
        char name[256] = {};
        if (::GetClipboardFormatNameA(format, name, sizeof name) == 0) {
            std::snprintf(name, sizeof name, "CF_%u", format);
        }
        std::printf("%s", name);
        if (readAll) {
            const HANDLE data = ::GetClipboardData(format);
            // A bitmap handle (CF_BITMAP) has no global memory's size.
            std::printf(" %llu",
                        data != nullptr ? static_cast<unsigned long long>(::GlobalSize(data)) : 0ULL);
        } else if (format >= 0xC000) { // registered formats: small ones are values
            if (const HANDLE data = ::GetClipboardData(format)) {
                const SIZE_T size = ::GlobalSize(data);
                if (size > 0 && size <= 4) {
                    DWORD value = 0;
                    std::memcpy(&value, ::GlobalLock(data), size);
                    ::GlobalUnlock(data);
                    std::printf(" %lu", static_cast<unsigned long>(value));
                }
            }
        }
        std::printf("\n");
    }
    ::CloseClipboard();
    return 0;
}
