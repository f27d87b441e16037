// Code page conversion and the composition of the three fields: what fits,
// what the fields can hold, and where each switch lands in the run field.
#include <gtest/gtest.h>
#include <iconv.h>

#include "sfxbuild/code_page.h"
#include "sfxbuild/field_texts.h"

using namespace sfxbuild;

// The tables against glibc's iconv, byte by byte: a wrong table entry would
// write names the user never chose.
TEST(SfxbuildCodePage, TablesAgreeWithIconv) {
    for (size_t p = 0; p < CodePageCount; ++p) {
        const CodePage& page = CodePages[p];
        std::string iconvName = "CP" + std::to_string(page.number);
        iconv_t cd = iconv_open("UTF-8", iconvName.c_str());
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << iconvName;
        for (int b = 0x80; b <= 0xFF; ++b) {
            char in[1] = {static_cast<char>(b)}, out[8];
            char *inPtr = in, *outPtr = out;
            size_t inLeft = 1, outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            bool defined = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1);
            std::string ours = DecodeFromCodePage(std::string(1, static_cast<char>(b)), page);
            if (defined) {
                EXPECT_EQ(ours, std::string(out, outPtr)) << iconvName << " byte " << b;
                std::string back, error;
                ASSERT_TRUE(EncodeToCodePage(ours, page, &back, &error)) << error;
                EXPECT_EQ(back, std::string(1, static_cast<char>(b)));
            } else {
                EXPECT_EQ(ours, "\xEF\xBF\xBD") << iconvName << " byte " << b << " is undefined";
            }
        }
        iconv_close(cd);
    }
}

TEST(SfxbuildCodePage, EncodesOrSaysWhichCharacterDoesNotFit) {
    const struct {
        int page;
        std::string utf8;
        std::string bytes;  // expected, or empty when refused
        std::string error;  // part of the message when refused
    } cases[] = {
        {1252, "plain.txt", "plain.txt", ""},
        {1252, "caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 \x80", ""},         // é, €
        {437, "caf\xC3\xA9", "caf\x82", ""},
        {850, "\xC3\x98re", "\x9Dre", ""},                              // Ø
        {437, "\xE2\x82\xAC", "", "U+20AC"},                            // no € in 437
        {1252, "\xD0\x96", "", "U+0416"},                               // Cyrillic Zhe
        {1252, "\xF0\x9F\x98\x80", "", "U+1F600"},                      // outside the BMP
        {1252, "\xC3", "", "not valid UTF-8"},                          // cut sequence
        {1252, "\xC0\xAF", "", "not valid UTF-8"},                      // overlong '/'
        {1252, "\xED\xA0\x80", "", "not valid UTF-8"},                  // a surrogate
        {1252, "\xE9t\xE9", "", "not valid UTF-8"},                     // Latin-1 bytes, not UTF-8
    };
    for (const auto& c : cases) {
        std::string out, error;
        bool ok = EncodeToCodePage(c.utf8, *FindCodePage(c.page), &out, &error);
        if (c.bytes.empty()) {
            EXPECT_FALSE(ok) << c.utf8;
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(out, c.bytes);
        }
    }
}

static ComposedFields Compose(const FieldRequest& request, int page = 1252) {
    return ComposeFields(request, *FindCodePage(page), {"", "", "Stub banner"});
}

TEST(SfxbuildFields, RunFieldPositions) {
    const struct {
        FieldRequest request;
        std::string runField;
    } cases[] = {
        {{}, "  "},  // blank first position: the stub's default folder
        {{.readme = true}, " $"},
        {{.destination = Destination::Folder, .folder = "d:\\Tools\\Viewer"}, "% d:\\Tools\\Viewer"},
        {{.destination = Destination::Folder, .folder = "d:\\Tools", .readme = true}, "%$d:\\Tools"},
        {{.destination = Destination::ProgramFolder}, "% "},
        {{.destination = Destination::ProgramFolder, .readme = true}, "%$"},
        {{.destination = Destination::Setup, .program = "bin\\Install.exe"}, "@@bin\\Install.exe"},
        {{.destination = Destination::Folder, .folder = "c:\\Caf\xC3\xA9"}, "% c:\\Caf\xE9"},
    };
    for (const auto& c : cases) {
        ComposedFields composed = Compose(c.request);
        EXPECT_TRUE(composed.errors.empty()) << composed.errors.front();
        EXPECT_EQ(composed.fields.runField, stubimage::Padded(c.runField, RunFieldSize));
        EXPECT_EQ(composed.fields.bannerText, "Stub banner") << "an unset banner keeps the stub's";
    }
}

TEST(SfxbuildFields, RefusesWhatTheFieldCannotHold) {
    std::string longInfo;
    for (int i = 0; i < 67; ++i) longInfo += "ab\n";  // 67 * 4 bytes once LF becomes CR LF
    const struct {
        const char* why;
        FieldRequest request;
        std::string error;  // empty: accepted
    } cases[] = {
        {"56 characters fit", {.destination = Destination::Folder, .folder = "c:\\" + std::string(53, 'x')}, ""},
        {"57 do not", {.destination = Destination::Folder, .folder = "c:\\" + std::string(54, 'x')},
         "--dest is 57 characters long; the field holds 56"},
        {"program too long", {.destination = Destination::Setup, .program = std::string(57, 'p')},
         "--setup is 57 characters long"},
        {"no program", {.destination = Destination::Setup}, "--setup names no program"},
        {"empty destination", {.destination = Destination::Folder}, "--dest is empty"},
        {"comma in destination", {.destination = Destination::Folder, .folder = "c:\\a,b"}, "--dest holds ','"},
        {"wildcard", {.destination = Destination::Folder, .folder = "c:\\a*"}, "--dest holds '*'"},
        {"trailing blank", {.destination = Destination::Setup, .program = "setup.exe "}, "ends with a blank"},
        {"tab in destination", {.destination = Destination::Folder, .folder = "c:\\a\tb"}, "control character 9"},
        {"200 info characters fit", {.info = std::string(198, 'i') + "\n"}, ""},
        {"201 do not", {.info = std::string(199, 'i') + "\n"}, "the information text is 201 characters long"},
        {"line breaks count twice", {.info = longInfo}, "268 characters long"},
        {"NUL in info", {.info = std::string("a\0b", 3)}, "control character 0 (only line breaks"},
        {"banner of 65", {.banner = std::string(65, 'b')}, ""},
        {"banner of 66", {.banner = std::string(66, 'b')}, "--banner is 66 characters long; the field holds 65"},
        {"line break in banner", {.banner = "one\ntwo"}, "--banner holds control character 10"},
        {"not in the code page", {.banner = "\xE2\x98\x83"}, "U+2603"},
    };
    for (const auto& c : cases) {
        ComposedFields composed = Compose(c.request);
        if (c.error.empty()) {
            EXPECT_TRUE(composed.errors.empty()) << c.why << ": " << composed.errors.front();
        } else {
            ASSERT_EQ(composed.errors.size(), 1u) << c.why;
            EXPECT_NE(composed.errors[0].find(c.error), std::string::npos) << c.why << ": " << composed.errors[0];
        }
    }
}

TEST(SfxbuildFields, InfoLineBreaksBecomeCrLf) {
    EXPECT_EQ(WithCrLf("a\nb\r\nc\rd\n"), "a\r\nb\r\nc\r\nd\r\n");
    ComposedFields composed = Compose({.info = "Version 2\nby Vemix"});
    EXPECT_EQ(composed.fields.infoText, "Version 2\r\nby Vemix");
    composed = Compose({.info = std::string(12, ' ') + "late"});
    ASSERT_EQ(composed.warnings.size(), 1u);
    EXPECT_NE(composed.warnings[0].find("does not show it at start"), std::string::npos);
}
