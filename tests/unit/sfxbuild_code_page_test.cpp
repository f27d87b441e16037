// Names and texts from UTF-8 to the Windows code pages and back. Expected
// bytes are Python's codecs' (cpNNNN) unless a row says otherwise; rows that
// differ from glibc's own tables pin what Windows writes.
#include <gtest/gtest.h>

#include "common/stub_image.h"
#include "common/text/code_page.h"
#include "sfxbuild_fixture.h"

using namespace sfxtools;

namespace {

struct Encoding {
    int page;
    std::string utf8;
    std::string bytes;
};

class SfxbuildCodePageNames : public testing::TestWithParam<Encoding> {};

// One name per code page with the letters its users write, a folder in front.
const Encoding Names[] = {
    {1250, "\xC5\x81\xC3\xB3""d\xC5\xBA/\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88.txt",  // Łódź/žluťoučký kůň
     "\xA3\xF3""d\x9F/\x9Elu\x9Dou\xE8k\xFD k\xF9\xF2.txt"},
    {1251, "\xD0\x94\xD0\xBE\xD0\xBA/\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt",  // Док/отчёт
     "\xC4\xEE\xEA/\xEE\xF2\xF7\xB8\xF2.txt"},
    {1252, "caf\xC3\xA9 \xE2\x82\xAC/men\xC3\xBC.txt", "caf\xE9 \x80/men\xFC.txt"},  // café €/menü
    {1253, "\xCE\x95\xCE\xBB/\xCE\xB1\xCF\x81\xCF\x87\xCE\xB5\xCE\xAF\xCE\xBF.txt",  // Ελ/αρχείο
     "\xC5\xEB/\xE1\xF1\xF7\xE5\xDF\xEF.txt"},
    {1254, "T\xC3\xBCrk\xC3\xA7""e/\xC5\x9F\xC4\x9F\xC4\xB0\xC4\xB1.txt", "T\xFCrk\xE7""e/\xFE\xF0\xDD\xFD.txt"},
    {1255, "\xD7\xA2\xD7\x91/\xD7\xA7\xD7\x95\xD7\x91\xD7\xA5.txt", "\xF2\xE1/\xF7\xE5\xE1\xF5.txt"},  // עב/קובץ
    {1256, "\xD8\xB9\xD8\xB1/\xD9\x85\xD9\x84\xD9\x81.txt", "\xDA\xD1/\xE3\xE1\xDD.txt"},  // عر/ملف
    {1257, "Latvie\xC5\xA1u/\xC4\x85\xC4\x8D\xC4\x99\xC4\x97.txt", "Latvie\xF0u/\xE0\xE8\xE6\xEB.txt"},
    // Vietnamese as Windows keeps it: ê with a combining acute, not ế.
    {1258, "Ti\xC3\xAA\xCC\x81ng/\xC4\x91\xC6\xA1n.txt", "Ti\xEA\xECng/\xF0\xF5n.txt"},
    {874, "\xE0\xB8\xA0\xE0\xB8\xB2/\xE0\xB9\x84\xE0\xB8\x9F.txt", "\xC0\xD2/\xE4\xBF.txt"},  // ภา/ไฟ
    {437, "\xC3\x9C""ber/na\xC3\xAFve \xC2\xBD.txt", "\x9A""ber/na\x8Bve \xAB.txt"},  // Über/naïve ½
    {850, "\xC3\x98re/\xC3\x86r\xC3\xB8.txt", "\x9Dre/\x92r\x9B.txt"},  // Øre/Ærø
    {852, "\xC5\x81\xC3\xB3""d\xC5\xBA/\xC5\x95\xC4\x8D\xC4\x9B.txt", "\x9D\xA2""d\xAB/\xEA\x9F\xD8.txt"},
    {866, "\xD0\x94\xD0\xBE\xD0\xBA/\xD1\x91\xD0\xB6.txt", "\x84\xAE\xAA/\xF1\xA6.txt"},  // Док/ёж
    // Kanji, and half-width katakana in single bytes; 本 has '{' as its trail byte.
    {932, "\xE6\x97\xA5\xE6\x9C\xAC/\xEF\xBE\x83\xEF\xBD\xBD.txt", "\x93\xFA\x96{/\xC3\xBD.txt"},  // 日本/ﾃｽ
    {936, "\xE4\xB8\xAD\xE6\x96\x87/\xE6\x96\x87\xE4\xBB\xB6.txt", "\xD6\xD0\xCE\xC4/\xCE\xC4\xBC\xFE.txt"},
    {949, "\xED\x95\x9C\xEA\xB5\xAD/\xED\x8C\x8C\xEC\x9D\xBC.txt", "\xC7\xD1\xB1\xB9/\xC6\xC4\xC0\xCF.txt"},
    {950, "\xE4\xB8\xAD\xE6\x96\x87/\xE6\xAA\x94\xE6\xA1\x88.txt", "\xA4\xA4\xA4\xE5/\xC0\xC9\xAE\xD7.txt"},
    // Windows's own choices where the C library's tables differ.
    {936, "\xE2\x82\xAC", "\x80"},       // € (Python's gbk has none)
    {1255, "\xD6\xBA", "\xCA"},          // U+05BA, a later addition to 1255
    {950, "\xE2\x95\x90", "\xF9\xF9"},   // ═: Big5 has two codes; Windows writes this one
    // UTF-8: every script as it is, ソ and 表 too (no byte of theirs is ASCII).
    {65001, "\xE3\x82\xBD\xE8\xA1\xA8/\xD0\x94\xCE\xB1\xED\x95\x9C\xE4\xB8\xAD\xF0\x9F\x98\x80.txt",
     "\xE3\x82\xBD\xE8\xA1\xA8/\xD0\x94\xCE\xB1\xED\x95\x9C\xE4\xB8\xAD\xF0\x9F\x98\x80.txt"},
};

TEST_P(SfxbuildCodePageNames, EncodeToTheBytesWindowsReadsAndBack) {
    const Encoding& c = GetParam();
    const CodePage& page = *FindCodePage(c.page);
    std::string out, error;
    ASSERT_TRUE(EncodeToCodePage(c.utf8, page, &out, &error)) << error;
    EXPECT_EQ(out, c.bytes);
    EXPECT_EQ(DecodeFromCodePage(c.bytes, page), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(EveryCodePage, SfxbuildCodePageNames, testing::ValuesIn(Names),
                         [](const testing::TestParamInfo<Encoding>& info) {
                             return "cp" + std::to_string(info.param.page) + "_" + std::to_string(info.index);
                         });

TEST(SfxbuildCodePage, EveryPageTheHelpNamesIsKnown) {
    for (int number : {1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 874, 437, 850, 852, 866, 932, 936,
                       949, 950}) {
        ASSERT_NE(FindCodePage(number), nullptr) << number;
        EXPECT_NE(KnownCodePages().find(std::to_string(number)), std::string::npos);
    }
    // UTF-8, which a program's manifest makes its ANSI code page, by name or number.
    for (const char* name : {"utf-8", "UTF-8", "utf8", "65001"}) {
        const CodePage* page = FindCodePage(std::string_view(name));
        ASSERT_NE(page, nullptr) << name;
        EXPECT_TRUE(page->IsUtf8()) << name;
    }
    EXPECT_NE(KnownCodePages().find(", utf-8"), std::string::npos);
    for (const char* name : {"utf-16", "", "1252x", "65000", "u8"})
        EXPECT_EQ(FindCodePage(std::string_view(name)), nullptr) << name;
}

// What no code page byte can carry, with the reason given.
TEST(SfxbuildCodePage, RefusesWithTheCharacterAndTheReason) {
    const struct {
        int page;
        std::string utf8;
        std::string error;  // part of the message
    } cases[] = {
        {437, "\xE2\x82\xAC", "U+20AC '\xE2\x82\xAC', which code page 437 cannot represent"},
        {1252, "\xD0\x96", "U+0416"},                    // Cyrillic Zhe
        {1251, "caf\xC3\xA9", "U+00E9"},                 // é has no byte in Cyrillic
        {932, "\xE2\x82\xAC", "U+20AC"},                 // no € in Shift JIS
        {949, "\xC4\x8D", "U+010D"},                     // č
        {1252, "\xF0\x9F\x98\x80", "U+1F600"},           // outside the BMP
        // glibc writes ¥ as '\' in 932 and decomposes ế in 1258; Windows
        // does neither, and '\' would split the name.
        {932, "\xC2\xA5", "U+00A5 '\xC2\xA5', which code page 932 cannot represent"},
        {1258, "\xE1\xBA\xBF", "U+1EBF"},
        {1252, "\xC2\x85", "U+0085, a control character"},
        {932, "\xEE\x80\x80", "a private-use character, which has no fixed byte in code page 932"},
        {1252, "\xC3", "not valid UTF-8"},              // cut sequence
        {1252, "\xC0\xAF", "not valid UTF-8"},          // overlong '/'
        {1252, "\xED\xA0\x80", "not valid UTF-8"},      // a surrogate
        {1252, "\xE9t\xE9", "not valid UTF-8"},         // Latin-1 bytes, not UTF-8
        {65001, "\xC2\x85", "U+0085, a control character"},
        {65001, "\xEE\x80\x80", "a private-use character, which looks different on every machine"},
        {65001, "\xE9t\xE9", "not valid UTF-8"},
    };
    for (const auto& c : cases) {
        std::string out, error;
        EXPECT_FALSE(EncodeToCodePage(c.utf8, *FindCodePage(c.page), &out, &error)) << c.utf8;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// The stub reads names byte by byte: a trail byte that equals '\' splits the
// name into folders, one that equals '|' makes folder creation fail. In a
// path such characters are refused; in a text that is only shown they are
// fine.
TEST(SfxbuildCodePage, RefusesTrailBytesTheStubWouldMisread) {
    const struct {
        int page;
        std::string utf8;
        std::string bytes;  // as written when only shown
        std::string error;
    } cases[] = {
        {932, "\xE8\xA1\xA8.txt", "\x95\\.txt",  // 表
         "U+8868 '\xE8\xA1\xA8', which code page 932 writes as 0x95 0x5C; the stub, reading byte by byte, takes "
         "0x5C for '\\', a folder separator"},
        {932, "a/\xE3\x82\xBD", "a/\x83\\", "0x83 0x5C"},      // ソ, the classic
        {950, "\xE8\xA8\xB1", "\xB3\\", "0xB3 0x5C"},          // 許
        {936, "\xE7\x99\xA8", "\xB0\\", "0xB0 0x5C"},          // 癨
        {936, "\xE4\xBA\x85", "\x81|", "takes 0x7C for '|', a character its folder creation refuses"},  // 亅
        {950, "\xEF\xB9\x84", "\xA1|", "0x7C for '|'"},        // ﹄
    };
    for (const auto& c : cases) {
        const CodePage& page = *FindCodePage(c.page);
        std::string out, error;
        EXPECT_FALSE(EncodeToCodePage(c.utf8, page, &out, &error, TextUse::Path)) << c.utf8;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(FindMisreadTrailByte(c.bytes, page).find("holds"), 0u) << "found in the bytes too";
        ASSERT_TRUE(EncodeToCodePage(c.utf8, page, &out, &error, TextUse::Display)) << error;
        EXPECT_EQ(out, c.bytes);
    }
    // The same bytes in a single-byte code page are two characters, and in
    // Korean (whose trail bytes are letters only) nothing is misread.
    EXPECT_EQ(FindMisreadTrailByte("\x95\\", *FindCodePage(1252)), "");
    std::string out, error;
    EXPECT_TRUE(EncodeToCodePage("\xED\x95\x9C\xEA\xB8\x80", *FindCodePage(949), &out, &error)) << error;  // 한글
    // UTF-8 never puts an ASCII byte inside a character.
    for (const auto& c : cases) {
        EXPECT_TRUE(EncodeToCodePage(c.utf8, *FindCodePage(65001), &out, &error, TextUse::Path)) << error;
        EXPECT_EQ(out, c.utf8);
    }
}

TEST(SfxbuildCodePage, DecodesWhatItCannotShowAsReplacement) {
    const std::string Replacement = "\xEF\xBF\xBD";
    const struct {
        int page;
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {1252, "a\x81z", "a" + Replacement + "z"},       // undefined byte
        {1252, "\x80", "\xE2\x82\xAC"},
        {932, "x\x81", "x" + Replacement},               // lead byte cut off at the end
        {932, "\x81\x20!", Replacement + " !"},          // lead byte with no valid trail byte
        {932, "\xF0\x40", Replacement},                  // user-defined character
        {932, "\x95\\", "\xE8\xA1\xA8"},
        {949, "\xC7\xD1\x41", "\xED\x95\x9C" "A"},
        {1258, "e\xEC", "e\xCC\x81"},                    // kept decomposed, as Windows shows it
        {65001, "a\xE9z", "a" + Replacement + "z"},     // a byte that begins no character
        {65001, "\xE8\xA1\xA8", "\xE8\xA1\xA8"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeFromCodePage(c.bytes, *FindCodePage(c.page)), c.utf8);
}

// Whatever a code page's bytes show reads back to the same bytes (or, where
// the code page has two codes for a character, to bytes that show it too).
TEST(SfxbuildCodePage, EveryCharacterItShowsComesBack) {
    for (size_t p = 0; p < CodePageCount; ++p) {
        const CodePage& page = CodePages[p];
        if (page.IsUtf8()) continue;  // no byte of its upper half is a character by itself
        size_t shown = 0;
        for (int lead = 0x80; lead <= 0xFF; ++lead) {
            for (int trail = -1; trail <= (page.IsDoubleByte() ? 0xFF : -1); ++trail) {
                if (trail >= 0 && trail < 0x40) continue;  // below every trail byte range
                std::string bytes(1, char(lead));
                if (trail >= 0) bytes += char(trail);
                std::string utf8 = DecodeFromCodePage(bytes, page);
                if (utf8.find("\xEF\xBF\xBD") != std::string::npos || utf8.size() < 2) continue;
                size_t at = 0;
                char32_t c;
                ASSERT_TRUE(NextCodePoint(utf8, &at, &c));
                if (at != utf8.size()) continue;  // a single byte followed by an ASCII trail
                ++shown;
                std::string back, error;
                ASSERT_TRUE(EncodeToCodePage(utf8, page, &back, &error, TextUse::Display)) << page.number << error;
                EXPECT_TRUE(back == bytes || DecodeFromCodePage(back, page) == utf8) << page.number;
            }
        }
        EXPECT_GT(shown, page.IsDoubleByte() ? 7000u : 90u) << page.number;
    }
}

// A program is an input again in any code page: it records the code page its
// names are in, so a rebuild reads them right and keeps the code page, and
// the same archive comes out; another code page converts the names.
TEST(SfxbuildCodePage, ProgramsRebuildInTheirCodePage) {
    ScratchDir scratch;
    fs::path fake = WriteFakeStub(scratch.path());
    auto archiveOf = [](const fs::path& program) { return ReadHostText(program).substr(StubImageSize); };
    int row = 0;
    for (const Encoding& c : Names) {
        if (c.utf8.find('/') == std::string::npos) continue;  // the rows that are names
        std::string page = std::to_string(c.page), at = page + "-" + std::to_string(row++);
        // A UTF-8 program says so in its manifest: that takes a real image.
        fs::path stub = c.page == CodePage::Utf8CodePage ? BuiltStub() : fake;
        fs::path tree = scratch / ("tree" + at), first = scratch / ("first" + at + ".exe"),
                 again = scratch / ("again" + at + ".exe"), same = scratch / ("same" + at + ".exe");
        WriteHostFile(tree / c.utf8, "x");
        ToolRun built = RunTool({"--stub", stub.string(), "--codepage", page, "--banner", c.utf8.substr(0, c.utf8.find('/')),
                                 "-o", first.string(), tree.string()});
        ASSERT_EQ(built.exitCode, 0) << page << ": " << built.err;
        ToolRun rebuilt = RunTool({"--stub", stub.string(), "-o", again.string(), first.string()});
        ASSERT_EQ(rebuilt.exitCode, 0) << page << ": " << rebuilt.err;
        if (c.page != 1252)
            EXPECT_NE(rebuilt.err.find("holds names in code page " + page + ": building in that code page"),
                      std::string::npos)
                << rebuilt.err;
        EXPECT_TRUE(archiveOf(again) == archiveOf(first)) << page;
        EXPECT_TRUE(ReadHostText(again).substr(0, StubImageSize) == ReadHostText(first).substr(0, StubImageSize))
            << page << ": the kept fields are the same bytes";
        ToolRun given = RunTool({"--stub", stub.string(), "--codepage", page, "-o", same.string(), first.string()});
        ASSERT_EQ(given.exitCode, 0) << page << ": " << given.err;
        EXPECT_TRUE(archiveOf(same) == archiveOf(first)) << page;
        ToolRun inspect = RunTool({"inspect", first.string()});
        EXPECT_NE(inspect.out.find("  " + c.utf8 + "\n"), std::string::npos) << page << ": " << inspect.out;
    }
}

struct Trademark {
    const char* page;
    const char* shown;  // the sign in the About text, as sfxrun shows it in UTF-8
};

// The credit's trade mark sign as the program's code page writes it: U+2122
// where the page has it (0x99 in the Windows pages, A2 E2 in 949, UTF-8's own
// three bytes), "(TM)" where it has none (437's 0x99 is a letter, and 932
// lacks the sign). The stub's own code, run headless by sfxrun, shows the
// About box at the first paint; sfxrun reads it in the program's code page.
TEST(SfxbuildCodePage, AboutTextShowsTheTrademarkSignOfTheProgramsCodePage) {
    const Trademark cases[] = {
        {"utf-8", "\xE2\x84\xA2"}, {"1252", "\xE2\x84\xA2"}, {"1251", "\xE2\x84\xA2"},
        {"949", "\xE2\x84\xA2"},   {"437", "(TM)"},             {"932", "(TM)"},
    };
    ScratchDir scratch;
    fs::path fake = WriteFakeStub(scratch.path()), c = scratch / "c";
    WriteHostFile(scratch / "tree" / "a.txt", "x");
    WriteHostFile(c / "marker", "C: holds a file");
    for (const Trademark& t : cases) {
        SCOPED_TRACE(t.page);
        const bool utf8 = std::string(t.page) == "utf-8";
        fs::path program = scratch / (std::string("tm") + t.page + ".exe");
        // A UTF-8 program says so in its manifest: that takes a real image.
        fs::path stub = utf8 ? BuiltStub() : fake;
        ToolRun built = RunTool({"--stub", stub.string(), "--codepage", t.page, "--info", "About the tools",
                                 "--dest", "c:\\out", "-o", program.string(), (scratch / "tree").string()});
        ASSERT_EQ(built.exitCode, 0) << built.err;
        std::string output;
        std::string command = Quoted(fs::path(BUILD_ROOT) / "host" / "sfxrun") + " --cancel --drive C=" + Quoted(c);
        if (!utf8) command += std::string(" --codepage ") + t.page;
        // Cancelled at the dialog: ERROR_CANCELLED, which sfxrun holds at 255.
        ASSERT_EQ(Shell(command + " " + Quoted(program), &output), 255) << output;
        const std::string credit = std::string("Standard Edition") + t.shown + "\\rCopyright";
        EXPECT_NE(output.find(credit), std::string::npos) << output;
    }
}

}  // namespace
