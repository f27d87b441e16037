// Prints what Windows reads from a program's version resource, one fact a
// line on standard output:
//   fixed FILE PRODUCT           the numbers of VS_FIXEDFILEINFO (a.b.c.d)
//   A KEY: TEXT                  VerQueryValueA's text, in the ANSI code page
//   W KEY: TEXT                  VerQueryValueW's text, as UTF-8
//   translation LLLLCCCC         the first language and code page
// Exit status 0, or 1 when the program has no version resource.
//
//   version_query.exe PROGRAM.exe
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const Keys[] = {"CompanyName",    "FileDescription",  "FileVersion", "InternalName",
                            "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion"};

void Print(const std::string& line) {
    DWORD written;
    std::string out = line + "\n";
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
}

std::string Numbers(DWORD high, DWORD low) {
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{HIWORD(high)}, unsigned{LOWORD(high)},
                  unsigned{HIWORD(low)}, unsigned{LOWORD(low)});
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        Print("usage: version_query PROGRAM.exe");
        return 2;
    }
    DWORD ignored = 0, size = GetFileVersionInfoSizeA(argv[1], &ignored);
    std::vector<char> block(size ? size : 1);
    if (!size || !GetFileVersionInfoA(argv[1], 0, size, block.data())) {
        Print("no version resource (error " + std::to_string(GetLastError()) + ")");
        return 1;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
        Print("fixed " + Numbers(fixed->dwFileVersionMS, fixed->dwFileVersionLS) + " " +
              Numbers(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
    WORD* translation = nullptr;
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        length < 4) {
        Print("no translation");
        return 1;
    }
    char table[16];
    std::snprintf(table, sizeof table, "%04x%04x", translation[0], translation[1]);
    Print(std::string("translation ") + table);
    for (const char* key : Keys) {
        std::string path = std::string("\\StringFileInfo\\") + table + "\\" + key;
        char* text = nullptr;
        if (VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &length) && text)
            Print(std::string("A ") + key + ": " + text);
        std::wstring widePath(path.begin(), path.end());
        wchar_t* wide = nullptr;
        if (VerQueryValueW(block.data(), widePath.c_str(), reinterpret_cast<void**>(&wide), &length) && wide) {
            int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
            std::string utf8(bytes > 0 ? bytes - 1 : 0, '\0');
            WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), bytes, nullptr, nullptr);
            Print(std::string("W ") + key + ": " + utf8);
        }
    }
    return 0;
}
