// The composition of the three fields: what fits, what the fields can hold,
// and where each switch lands in the run field.
#include <gtest/gtest.h>

#include "sfxbuild/text/field_texts.h"

using namespace sfxtools;

// Builds the fields for one request against fixed stub texts, of which only the banner is
// non-empty, so a test can tell a kept stub banner from a replaced one. The FindCodePage result is
// dereferenced unchecked, so page has to be one the lookup knows; 1252 and 932 are used here.
static ComposedFields Compose(const FieldRequest& request, int page = 1252) {
    return ComposeFields(request, *FindCodePage(page), {"", "", "Stub banner"});
}

// The first two positions are switches and the path starts at the third: '%' marks a destination
// and '$' the readme, with a blank standing in for either when unset. Setup takes both positions
// with "@@".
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
    // Inputs are UTF-8 and expectations are code page bytes: the last case gives C3 A9 and expects
    // the single byte E9 of page 1252.
    for (const auto& c : cases) {
        ComposedFields composed = Compose(c.request);
        // The streamed message is evaluated only when the check fails, so front() is not reached
        // on an empty list.
        EXPECT_TRUE(composed.errors.empty()) << composed.errors.front();
        // Padding the expected text to the full field size makes the comparison cover the tail
        // after the path as well.
        EXPECT_EQ(composed.fields.runField, stubimage::Padded(c.runField, RunFieldSize));
        EXPECT_EQ(composed.fields.bannerText, "Stub banner") << "an unset banner keeps the stub's";
    }
}

TEST(SfxbuildFields, RefusesWhatTheFieldCannotHold) {
    std::string longInfo;
    for (int i = 0; i < 67; ++i) longInfo += "ab\n";  // 67 * 4 bytes once LF becomes CR LF
    // Limits are tested from both sides. "c:\" plus 53 letters is 56 and passes, plus 54 is 57 and
    // fails; the count leaves out the two switch positions. Info is measured after line break
    // conversion: 198 letters and one LF make 200, 199 make 201.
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
        // Accepted cases need their own branch: find("") matches at position 0 of any string, so
        // an empty expectation would prove nothing below.
        if (c.error.empty()) {
            EXPECT_TRUE(composed.errors.empty()) << c.why << ": " << composed.errors.front();
        } else {
            // Exactly one error per refusal is required, and the ASSERT leaves the test before
            // errors[0] could be read from an empty list.
            ASSERT_EQ(composed.errors.size(), 1u) << c.why;
            EXPECT_NE(composed.errors[0].find(c.error), std::string::npos) << c.why << ": " << composed.errors[0];
        }
    }
}

// In Shift JIS the destination is a path the stub splits byte by byte, the
// banner only text it shows: 表 (0x95 0x5C) is refused in one, kept in the other.
TEST(SfxbuildFields, DoubleByteTrailBytesMatterInPathsOnly) {
    // UTF-8 bytes of U+8868. Its trail byte 0x5C in page 932 is the backslash.
    const std::string Table = "\xE8\xA1\xA8";
    ComposedFields composed = Compose({.destination = Destination::Folder, .folder = "c:\\" + Table}, 932);
    ASSERT_EQ(composed.errors.size(), 1u);
    EXPECT_NE(composed.errors[0].find("--dest holds U+8868"), std::string::npos) << composed.errors[0];
    composed = Compose({.destination = Destination::Setup, .program = Table + ".exe"}, 932);
    ASSERT_EQ(composed.errors.size(), 1u);
    EXPECT_NE(composed.errors[0].find("--setup holds U+8868"), std::string::npos) << composed.errors[0];
    // U+65E5 encodes to 0x93 0xFA, with no backslash byte, so a double-byte character as such is
    // allowed in a path.
    composed = Compose({.destination = Destination::Folder, .folder = "c:\\\xE6\x97\xA5", .info = Table,
                        .banner = Table}, 932);  // 日 in the path
    EXPECT_TRUE(composed.errors.empty()) << composed.errors.front();
    EXPECT_EQ(composed.fields.runField, stubimage::Padded("% c:\\\x93\xFA", RunFieldSize));
    EXPECT_EQ(composed.fields.bannerText, "\x95\\");
    EXPECT_EQ(composed.fields.infoText, "\x95\\");
}

TEST(SfxbuildFields, InfoLineBreaksBecomeCrLf) {
    // LF, CR LF and a lone CR each become one CR LF; an existing pair is not doubled.
    EXPECT_EQ(WithCrLf("a\nb\r\nc\rd\n"), "a\r\nb\r\nc\r\nd\r\n");
    ComposedFields composed = Compose({.info = "Version 2\nby Vemix"});
    EXPECT_EQ(composed.fields.infoText, "Version 2\r\nby Vemix");
    // Leading blanks that push the text out of first view give a warning, not an error.
    composed = Compose({.info = std::string(12, ' ') + "late"});
    ASSERT_EQ(composed.warnings.size(), 1u);
    EXPECT_NE(composed.warnings[0].find("does not show it at start"), std::string::npos);
}
