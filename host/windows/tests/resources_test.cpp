// The resources read back from a built program: icon 101, version information 1, manifest 1.
// Usage: resources_test.exe [GTEST_OPTIONS] PROGRAM.exe (tarnwell_software.exe or tarnwell.exe)
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>

namespace {

std::wstring programPath; // from the command line

// What tells the two programs apart in their version information.
struct ProgramNames {
    const wchar_t* file;
    const wchar_t* internalName;
};
constexpr ProgramNames kPrograms[] = {
    {L"tarnwell_software.exe", L"Tarnwell-Software"},
    {L"tarnwell.exe", L"tarnwell"},
};

std::wstring widened(const char* text)
{
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(length, L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    wide.pop_back(); // the terminating null
    return wide;
}

#pragma pack(push, 2)
struct IconDirEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
struct IconDir { // followed by `count` entries
    WORD reserved, type, count;
};
#pragma pack(pop)

class Resources : public testing::Test {
  protected:
    void SetUp() override
    {
        program = ::LoadLibraryExW(programPath.c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(program, nullptr);
    }
    void TearDown() override { ::FreeLibrary(program); }

    std::string resource(LPCWSTR type, LPCWSTR name,
                         WORD language = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US))
    {
        HRSRC found = ::FindResourceExW(program, type, name, language);
        if (found == nullptr) {
            return {};
        }
        const auto* data = static_cast<const char*>(::LockResource(::LoadResource(program, found)));
        return std::string(data, ::SizeofResource(program, found));
    }

    HMODULE program = nullptr;
};

} // namespace

// An image for each size the title bar, the taskbar and Explorer ask for at 100 % to 250 %: the
// 256-pixel one as PNG, the others as 32-bit bitmaps.
TEST_F(Resources, TheIconHoldsEachSizeWindowsShows)
{
    const std::string group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(101));
    ASSERT_GE(group.size(), 6u);
    const auto* dir = reinterpret_cast<const IconDir*>(group.data());
    const int sizes[] = {16, 20, 24, 32, 40, 48, 64, 256};
    ASSERT_EQ(dir->count, std::size(sizes));
    ASSERT_GE(group.size(), 6 + dir->count * sizeof(IconDirEntry));
    const auto* entries = reinterpret_cast<const IconDirEntry*>(group.data() + 6);
    for (WORD i = 0; i < dir->count; ++i) {
        const IconDirEntry& entry = entries[i];
        EXPECT_EQ(entry.width == 0 ? 256 : entry.width, sizes[i]);
        EXPECT_EQ(entry.height, entry.width);
        EXPECT_EQ(entry.bitCount, 32);
        const std::string image = resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
        if (sizes[i] == 256) {
            EXPECT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        } else {
            ASSERT_GE(image.size(), 40u) << sizes[i];
            const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
            EXPECT_EQ(header->biWidth, sizes[i]);
            EXPECT_EQ(header->biHeight, 2 * sizes[i]); // the colours, then the mask
            EXPECT_EQ(header->biBitCount, 32);
        }
    }
    // Windows finds the small one for the title bar in it.
    HICON small = static_cast<HICON>(::LoadImageW(program, MAKEINTRESOURCEW(101), IMAGE_ICON, 16, 16, 0));
    ASSERT_NE(small, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(small, &info));
    BITMAP colour{};
    ::GetObjectW(info.hbmColor, sizeof(colour), &colour);
    EXPECT_EQ(colour.bmWidth, 16);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(small);
}

// The project's version, numeric and as text; the file's own names.
TEST_F(Resources, VersionInformation)
{
    const std::wstring file = programPath.substr(programPath.find_last_of(L"\\/") + 1);
    const ProgramNames* names = nullptr;
    for (const ProgramNames& candidate : kPrograms) {
        if (file == candidate.file) {
            names = &candidate;
        }
    }
    ASSERT_NE(names, nullptr) << "the file is named neither tarnwell_software.exe nor tarnwell.exe";
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(TARNWELL_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);

    DWORD handle = 0;
    std::string block(::GetFileVersionInfoSizeW(programPath.c_str(), &handle), '\0');
    ASSERT_TRUE(
        ::GetFileVersionInfoW(programPath.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwProductVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, 4u);
    EXPECT_EQ(fixed->dwFileType, 1u);
    EXPECT_EQ(fixed->dwFileSubtype, 0u);
    const std::wstring version = widened(TARNWELL_VERSION);
    const std::pair<const wchar_t*, std::wstring> strings[] = {
        {L"CompanyName", L"Tarnwell-Software"}, {L"FileVersion", version},
        {L"InternalName", names->internalName}, {L"OriginalFilename", names->file},
        {L"ProductName", L"Tarnwell-Software"}, {L"ProductVersion", version},
    };
    for (const auto& [key, expected] : strings) {
        wchar_t* value = nullptr;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + key;
        ASSERT_TRUE(::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length));
        EXPECT_STREQ(value, expected.c_str());
    }
    for (const wchar_t* key : {L"FileDescription", L"LegalCopyright"}) {
        wchar_t* value = nullptr;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + key;
        ASSERT_TRUE(::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length));
        EXPECT_GT(length, 1u);
    }
    DWORD* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                                 reinterpret_cast<void**>(&translation), &length));
    EXPECT_EQ(*translation, 0x04E40409u); // language 0x0409, code page 1252
}

TEST_F(Resources, ManifestAsksForPerMonitorDpiAndNothingElse)
{
    const std::string manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(manifest.empty());
    for (const char* expected :
         {"level=\"asInvoker\"", "uiAccess=\"false\"",
          "http://schemas.microsoft.com/SMI/2016/WindowsSettings", ">PerMonitorV2</dpiAwareness>",
          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
          "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"}) {
        EXPECT_NE(manifest.find(expected), std::string::npos) << expected;
    }
    EXPECT_EQ(manifest.find("<dependency"), std::string::npos);
    EXPECT_EQ(manifest.find("dpiAware>"), std::string::npos);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Usage: resources_test.exe [GTEST_OPTIONS] PROGRAM.exe\n");
        return 2;
    }
    programPath = widened(argv[1]);
    return RUN_ALL_TESTS();
}
