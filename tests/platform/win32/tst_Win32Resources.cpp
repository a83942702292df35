// What Zelnor.exe carries: its version information, as Windows' file
// properties show it, its icon in the sizes the shell asks for, the pointing
// hand, and a manifest asking for common controls 6, per-monitor DPI awareness
// and UTF-8. Run in the program's folder.
#include "platform/win32/WindowsApi.h"

#include "platform/win32/Win32Platform.h"

#include "TestText.h"

#include <doctest/doctest.h>
#include <string>
#include <vector>

namespace {
using namespace std::string_literals;

// The whole version resource is copied into the returned buffer, and what VerQueryValueW later
// hands out points into it. The caller must therefore keep the block alive while using any such
// pointer, and never frees one itself.
std::vector<char> versionBlock()
{
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(L"Zelnor.exe", &ignored);
    REQUIRE(size > 0);
    std::vector<char> block(size);
    REQUIRE(::GetFileVersionInfoW(L"Zelnor.exe", 0, size, block.data()));
    return block;
}

// The language key is eight hex digits, language then code page: 041104B0 is 0x0411 with 0x04B0,
// which is 1200 in decimal. A missing or empty string comes back as "(none)", so a failed
// comparison shows that in its message and the remaining strings are still checked.
std::u16string versionString(const std::vector<char>& block, const wchar_t* name, const wchar_t* language = L"041104B0")
{
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = L"\\StringFileInfo\\"s + language + L"\\" + name;
    if (!::VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0) {
        return u"(none)";
    }
    return win32::narrow(std::wstring(static_cast<const wchar_t*>(value)));
}

// Maps the program as data for reading its resources, so none of its code runs. The handle is null
// when loading fails, which the test has to check first.
struct Module {
    Module()
        : handle(::LoadLibraryExW(L"Zelnor.exe", nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    {
    }
    ~Module()
    {
        if (handle != nullptr) {
            ::FreeLibrary(handle);
        }
    }
    HMODULE handle;
};

// Gives the width of icon 1 as loaded at the asked size, or 0 when it cannot be loaded.
int iconWidth(HMODULE module, int size)
{
    HICON icon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    if (icon == nullptr) {
        return 0;
    }
    ICONINFO info{};
    ::GetIconInfo(icon, &info);
    // An icon without a colour bitmap has only a mask, of double height but the same width, so the
    // width holds either way.
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
    // GetIconInfo makes new bitmaps that belong to the caller, so they are deleted apart from the
    // icon.
    if (info.hbmColor != nullptr) {
        ::DeleteObject(info.hbmColor);
    }
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(icon);
    return bitmap.bmWidth;
}
} // namespace

TEST_CASE("the version information")
{
    const std::vector<char> block = versionBlock();
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    REQUIRE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // MAKELONG takes the low word first: minor 0, major 3, giving 0x00030000.
    CHECK(fixed->dwFileVersionMS == MAKELONG(0, 3)); // 3.0
    CHECK(fixed->dwFileVersionLS == 0); // .0.0
    CHECK(fixed->dwProductVersionMS == MAKELONG(0, 3));
    CHECK(fixed->dwProductVersionLS == 0);
    CHECK(fixed->dwFileType == VFT_APP);

    // Japanese, then English, both Unicode.
    WORD* translation = nullptr;
    REQUIRE(
        ::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    // The length is in bytes: two pairs of 2-byte words make 8.
    REQUIRE(length >= 8);
    CHECK(translation[0] == 0x0411);
    CHECK(translation[1] == 1200);
    CHECK(translation[2] == 0x0409);
    CHECK(translation[3] == 1200);

    // These texts are stored apart from the numeric version above, so a new version number changes
    // both.
    const struct {
        const wchar_t* name;
        std::u16string value;
    } strings[] = {
        {L"FileVersion", u"3.00"},
        {L"ProductVersion", u"3.00"},
        {L"FileDescription", u"メモリを半分開放する"},
        {L"Comments", u"フリーソフト"},
        {L"ProductName", u"Zelnor"},
        {L"InternalName", u"Zelnor"},
        {L"OriginalFilename", u"Zelnor.exe"},
    };
    for (const auto& s : strings) {
        CAPTURE(win32::narrow(s.name));
        CHECK(versionString(block, s.name) == s.value);
    }
    // The English block says the same in English.
    CHECK(versionString(block, L"FileDescription", L"040904B0") == u"Releases half of physical memory"s);
    CHECK(versionString(block, L"Comments", L"040904B0") == u"Free software"s);
    CHECK(versionString(block, L"FileVersion", L"040904B0") == u"3.00"s);
    CHECK(versionString(block, L"ProductName", L"040904B0") == u"Zelnor"s);
}

TEST_CASE("the icon, the pointing hand and the manifest")
{
    const Module exe;
    REQUIRE(exe.handle != nullptr);
    CHECK(iconWidth(exe.handle, 32) == 32);
    CHECK(iconWidth(exe.handle, 16) == 16);
    // With zero sizes, LR_DEFAULTSIZE takes the system's cursor size.
    CHECK(::LoadImageW(exe.handle, MAKEINTRESOURCEW(2), IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE) != nullptr);

    HRSRC found = ::FindResourceW(exe.handle, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    REQUIRE(found != nullptr);
    const auto* data = static_cast<const char*>(::LockResource(::LoadResource(exe.handle, found)));
    REQUIRE(data != nullptr);
    // Resource data has no terminating null, so the length must come from SizeofResource.
    const std::string manifest(data, ::SizeofResource(exe.handle, found));
    // This is a plain text search: the attributes' order, quotes and spacing must match too.
    CHECK(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"") != std::string::npos);
    CHECK(manifest.find(">PerMonitorV2<") != std::string::npos);
    // Left open at the end, so attributes may follow the element's name.
    CHECK(manifest.find("<activeCodePage") != std::string::npos);
    CHECK(manifest.find(">UTF-8<") != std::string::npos);
}
