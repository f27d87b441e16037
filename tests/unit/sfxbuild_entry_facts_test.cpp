// What the tool stores about each file besides its bytes, and how it reads
// an information file: the Unix mode from what a file is, MS-DOS times in
// UTC with the SOURCE_DATE_EPOCH cap, the encodings Windows editors save.
#include <gtest/gtest.h>

#include "sfxbuild/packing/entry_mode.h"
#include "sfxbuild/packing/stored_time.h"
#include "sfxbuild/text/text_file.h"

using namespace sfxtools;

TEST(SfxbuildEntryMode, ProgramsAndScriptsByContentsOrName) {
    const struct {
        const char* name;
        std::string head;
        bool executable;
    } cases[] = {
        {"bin/tool", "MZ\x90\x00", true},              // a Windows program without an extension
        {"run", "#!/b", true},                          // a script
        {"lib/elf", "\x7F" "ELF", true},                // a Linux program
        {"setup.EXE", "data", true},                    // the name decides whatever the contents
        {"go.bat", "", true},
        {"go.Cmd", "echo", true},
        {"x.com", "", true},
        {"build.sh", "echo", true},
        {"readme.txt", "Read", false},
        {"m", "M", false},                              // a file too short for the signature
        {"notes.exe.txt", "text", false},
        {"sh", "text", false},                          // an ending, not the whole name
        {"#!", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(LooksExecutable(c.name, c.head), c.executable) << c.name;
}

TEST(SfxbuildEntryMode, AttributesInBothHalves) {
    // Unix mode in the high half, MS-DOS attributes in the low half.
    EXPECT_EQ(FileAttributes(false, false), 0100644u << 16);
    EXPECT_EQ(FileAttributes(true, false), 0100755u << 16);
    EXPECT_EQ(FileAttributes(false, true), 0100444u << 16 | 0x01);
    EXPECT_EQ(FileAttributes(true, true), 0100555u << 16 | 0x01);
    EXPECT_EQ(FolderAttributes(), 0x41ED0010u) << "a folder in every field: drwxr-xr-x and the MS-DOS folder bit";
}

TEST(SfxbuildStoredTime, DosTimesAreUtc) {
    const struct {
        int64_t seconds;
        uint16_t time, date;
    } cases[] = {
        {1709287200, 10 << 11, (2024 - 1980) << 9 | 3 << 5 | 1},                    // 2024-03-01 10:00:00
        {1709287200 + 59, 10 << 11 | 29, (2024 - 1980) << 9 | 3 << 5 | 1},          // odd seconds round down
        {951782400 - 1, 23 << 11 | 59 << 5 | 29, (2000 - 1980) << 9 | 2 << 5 | 28},  // 2000-02-28 23:59:59
        {951782400 + 86400, 0, (2000 - 1980) << 9 | 3 << 5 | 1},                    // past 29 February 2000
        {315532800, 0, 1 << 5 | 1},                                                  // 1980-01-01, the first
        {0, 0, 1 << 5 | 1},                                                          // 1970: held at 1980
        {4354819198 + 1000, 23 << 11 | 59 << 5 | 29, 127 << 9 | 12 << 5 | 31},      // past 2107: held there
    };
    for (const auto& c : cases) {
        uint16_t time = 0, date = 0;
        DosDateTime(c.seconds, &time, &date);
        EXPECT_EQ(time, c.time) << c.seconds;
        EXPECT_EQ(date, c.date) << c.seconds;
    }
}

TEST(SfxbuildStoredTime, SourceDateEpoch) {
    const struct {
        const char* value;
        std::optional<int64_t> cap;
        bool valid;
    } cases[] = {
        {nullptr, std::nullopt, true}, {"", std::nullopt, true},  {"1709287200", 1709287200, true},
        {"0", 0, true},                {"-5", std::nullopt, false}, {"12abc", std::nullopt, false},
        {" 12", std::nullopt, false},  {"99999999999999999999", std::nullopt, false},
    };
    for (const auto& c : cases) {
        std::optional<int64_t> cap = 7;
        std::string error;
        EXPECT_EQ(ParseSourceDateEpoch(c.value, &cap, &error), c.valid) << (c.value ? c.value : "(unset)");
        if (c.valid) EXPECT_EQ(cap, c.cap) << c.value;
        else EXPECT_NE(error.find("SOURCE_DATE_EPOCH is '"), std::string::npos) << error;
    }
}

TEST(SfxbuildTextFile, EncodingsWindowsEditorsSave) {
    const std::string utf8 = "Caf\xC3\xA9 \xF0\x9F\x98\x80\r\n";  // Café 😀
    const struct {
        const char* why;
        std::string bytes;
        std::string error;  // empty: decodes to `utf8`
    } cases[] = {
        {"UTF-8", utf8, ""},
        {"UTF-8 with a BOM", "\xEF\xBB\xBF" + utf8, ""},
        {"UTF-16LE with a BOM", std::string("\xFF\xFE" "C\0a\0f\0\xE9\0 \0\x3D\xD8\x00\xDE\r\0\n\0", 20), ""},
        {"UTF-16BE with a BOM", std::string("\xFE\xFF\0C\0a\0f\0\xE9\0 \xD8\x3D\xDE\x00\0\r\0\n", 20), ""},
        {"code page 1252", "Caf\xE9", "is not UTF-8 (byte 4); an ANSI code page?; save it as UTF-8"},
        {"UTF-16LE without a BOM", std::string("C\0a\0", 4), "holds a NUL byte (byte 2): UTF-16 without a BOM?"},
        {"UTF-16 cut in half", "\xFF\xFE" "C", "is UTF-16 with an odd number of bytes"},
        {"a lone surrogate", std::string("\xFF\xFE\x3D\xD8" "a\0", 6), "lone surrogate"},
    };
    for (const auto& c : cases) {
        std::string text, error;
        bool decoded = DecodeTextFile(c.bytes, &text, &error);
        EXPECT_EQ(decoded, c.error.empty()) << c.why << ": " << error;
        if (decoded) EXPECT_EQ(text, utf8) << c.why;
        else EXPECT_NE(error.find(c.error), std::string::npos) << c.why << ": " << error;
    }
}
