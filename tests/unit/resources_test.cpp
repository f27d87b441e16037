// The resources compiled into the built stub images: the dialog template
// "MainDialog" field by field, the icon group "MainIcon" and the manifest.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "pe_image.h"
#include "sandbox.h"
#include "ui/resources/control_ids.h"

namespace {

constexpr uint32_t RtIcon = 3, RtDialog = 5, RtGroupIcon = 14, RtManifest = 24;

// Walks the three levels of the resource directory (type, name, language).
class ResourceReader {
public:
    // Offsets inside the resource tree count from the start of the directory, which is kept here
    // as a file position. The image is held by reference and must outlive the reader.
    explicit ResourceReader(const PeImage& pe) : pe_(pe), base_(pe.FileOffset(pe.resourceRva).value_or(0)) {}

    // Data of the resource of `type` named `name` (or with id `id`), the
    // first language; empty when missing. `language` gets its language id.
    std::vector<uint8_t> Find(uint32_t type, const std::string& name, uint32_t id, uint32_t* language) const {
        // The first level is chosen by type number, the second by name or, when the name is empty,
        // by number.
        auto names = Subdirectory(base_, [&](size_t entry) { return IdOf(entry) == type; });
        if (!names) return {};
        auto languages = Subdirectory(*names, [&](size_t entry) {
            return name.empty() ? IdOf(entry) == id : NameOf(entry) == name;
        });
        if (!languages) return {};
        // Skips the 16-byte directory header to reach the first entry of the language level, whose
        // first field is the language id.
        size_t entry = *languages + 16;
        if (language) *language = pe_.U32(entry);
        size_t data = base_ + (pe_.U32(entry + 4) & 0x7FFFFFFF);
        // Unlike the offsets in the tree, the data entry holds an address relative to the image,
        // so it has to go through the section table. The size follows it at +4.
        auto at = pe_.FileOffset(pe_.U32(data));
        if (!at) return {};
        return std::vector<uint8_t>(pe_.bytes.begin() + *at, pe_.bytes.begin() + *at + pe_.U32(data + 4));
    }

private:
    // Returns the file position of the first matching entry's subdirectory. An entry without the
    // high bit in its target points to data and not to a further level, so it is passed over.
    template <typename Match>
    std::optional<size_t> Subdirectory(size_t directory, Match match) const {
        // The header counts named and numbered entries separately, but both kinds stand in one
        // array of 8-byte entries.
        size_t count = pe_.U16(directory + 12) + pe_.U16(directory + 14);
        for (size_t i = 0; i < count; ++i) {
            size_t entry = directory + 16 + 8 * i;
            uint32_t target = pe_.U32(entry + 4);
            if ((target & 0x80000000) && match(entry)) return base_ + (target & 0x7FFFFFFF);
        }
        return std::nullopt;
    }
    // A named entry yields 0xFFFFFFFF, which matches none of the numbers looked for here.
    uint32_t IdOf(size_t entry) const {
        uint32_t v = pe_.U32(entry);
        return (v & 0x80000000) ? 0xFFFFFFFF : v;
    }
    // The name is stored as a 16-bit length and that many UTF-16 units, without a terminator.
    // Narrowing each unit to a char is enough for the ASCII names compared here; a numbered entry
    // gives an empty text.
    std::string NameOf(size_t entry) const {
        uint32_t v = pe_.U32(entry);
        if (!(v & 0x80000000)) return {};
        size_t at = base_ + (v & 0x7FFFFFFF);
        std::string s;
        for (uint16_t i = 0, n = pe_.U16(at); i < n; ++i) s += static_cast<char>(pe_.U16(at + 2 + 2 * i));
        return s;
    }

    const PeImage& pe_;
    size_t base_;
};

// A classic DLGTEMPLATE read from its bytes.
struct Cursor {
    // Refers to the caller's bytes, which must live as long as the cursor. Reads use at(), so
    // running past the end throws and fails the test instead of reading foreign memory.
    const std::vector<uint8_t>& b;
    size_t at = 0;
    uint16_t U16() {
        uint16_t v = static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
        at += 2;
        return v;
    }
    uint32_t U32() {
        // The low half is read in a statement of its own, because the operands of | may be
        // evaluated in either order and each read moves the position.
        uint32_t lo = U16();
        return lo | static_cast<uint32_t>(U16()) << 16;
    }
    std::string Text() {  // a UTF-16 text; an atom is written as "#" and its number
        // 0xFFFF in place of a first character marks an atom, whose number follows: the button
        // class 128 reads as "#128". An empty text is a lone zero and takes two bytes.
        if (b.at(at) == 0xFF && b.at(at + 1) == 0xFF) {
            at += 2;
            return "#" + std::to_string(U16());
        }
        std::string s;
        while (uint16_t c = U16()) s += static_cast<char>(c);
        return s;
    }
    // Rounds up to a multiple of four counted from the start of the template: 5 becomes 8, and 8
    // stays 8.
    void AlignDword() { at = (at + 3) & ~size_t{3}; }
};

// `atom` is the predefined window class as Cursor::Text writes it: 128 button, 129 edit, 130
// static. A null `text` leaves the exact wording open.
struct ExpectedControl {
    uint16_t id;
    const char* atom;
    uint32_t style;
    const char* text;
    int16_t x, y, cx, cy;
};

// The order is part of the expectation, since the template is read straight through and compared
// entry by entry.
const ExpectedControl expectedControls[] = {
    {IDC_PROMPT, "#130", 0x50020000, "Extract To:", 5, 36, 175, 23},
    {IDC_DESTDIR, "#129", 0x50810080, "", 50, 50, 130, 12},
    {IDC_BANNER, "#130", 0x50020000, "", 40, 5, 130, 23},
    {IDC_START, "#128", 0x50010001, "&Start", 185, 3, 50, 14},
    {IDC_CANCEL, "#128", 0x50010000, "&Cancel", 185, 20, 50, 14},
    {IDC_ABOUT, "#128", 0x50010000, "&About", 185, 37, 50, 14},
    {IDC_CREDIT, "#130", 0x50020002, nullptr, 0, 67, 238, 10},  // wording of the credit is free
};

class ResourcesTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        fs::path path = fs::path(BUILD_ROOT) / GetParam() / "sfxstub.exe";
        ASSERT_TRUE(fs::exists(path)) << path << " (build the " << GetParam() << " preset first)";
        std::string error;
        auto pe = ParsePe(ReadHostFile(path), &error);
        ASSERT_TRUE(pe) << error;
        pe_ = std::move(*pe);
        ASSERT_NE(pe_.resourceRva, 0u);
    }
    // Kept in the fixture so that readers, which hold a reference to it, have an image that lasts
    // through the test.
    PeImage pe_;
};

TEST_P(ResourcesTest, MainDialogTemplateFieldByField) {
    // Starts at a value other than the expected 0, so the check below proves that Find filled it
    // in.
    uint32_t language = 99;
    std::vector<uint8_t> bytes = ResourceReader(pe_).Find(RtDialog, "MAINDIALOG", 0, &language);
    ASSERT_FALSE(bytes.empty()) << "no dialog named MAINDIALOG";
    EXPECT_EQ(language, 0u) << "language neutral";
    // From here on the reads must follow the layout of the template exactly: each one advances the
    // cursor, and a field left out would shift all that come after it.
    Cursor t{bytes};
    EXPECT_EQ(t.U32(), 0x90C808C0u) << "style";
    EXPECT_EQ(t.U32(), 0u) << "extended style";
    // Stops the test on a mismatch, because the loop below reads as many controls as the table
    // has.
    ASSERT_EQ(t.U16(), 7) << "controls";
    EXPECT_EQ(t.U16(), 6);
    EXPECT_EQ(t.U16(), 15);
    EXPECT_EQ(t.U16(), 240);
    EXPECT_EQ(t.U16(), 75);
    EXPECT_EQ(t.Text(), "") << "no menu";
    EXPECT_EQ(t.Text(), "") << "standard dialog class";
    EXPECT_EQ(t.Text(), "Vemix Self Extract");
    EXPECT_EQ(t.U16(), 8) << "point size";
    EXPECT_EQ(t.Text(), "MS Sans Serif");
    for (const ExpectedControl& e : expectedControls) {
        SCOPED_TRACE(e.id);
        // Control entries begin on a four-byte boundary, while the texts before them can end
        // between two.
        t.AlignDword();
        EXPECT_EQ(t.U32(), e.style);
        EXPECT_EQ(t.U32(), 0u) << "extended style";
        EXPECT_EQ(static_cast<int16_t>(t.U16()), e.x);
        EXPECT_EQ(static_cast<int16_t>(t.U16()), e.y);
        EXPECT_EQ(static_cast<int16_t>(t.U16()), e.cx);
        EXPECT_EQ(static_cast<int16_t>(t.U16()), e.cy);
        EXPECT_EQ(t.U16(), e.id);
        EXPECT_EQ(t.Text(), e.atom);
        // Read even when the wording is free, as the cursor has to pass the text to reach the next
        // field.
        std::string text = t.Text();
        if (e.text) EXPECT_EQ(text, e.text);
        else EXPECT_NE(text.find("Vemix"), std::string::npos) << text;
        // A count other than zero would be followed by that many bytes, and the next control would
        // not start where the loop expects it.
        EXPECT_EQ(t.U16(), 0) << "no creation data";
    }
}

// Three 32-bit images, 16, 32 and 48 pixels, each a PNG of its size with an
// alpha channel, taking no more room than the two 16-colour images (744 and
// 296 bytes) they replaced.
TEST_P(ResourcesTest, MainIconHas16And32And48PixelPngImagesOf32Bits) {
    ResourceReader reader(pe_);
    std::vector<uint8_t> group = reader.Find(RtGroupIcon, "MAINICON", 0, nullptr);
    ASSERT_FALSE(group.empty()) << "no icon group named MAINICON";
    Cursor g{group};
    EXPECT_EQ(g.U16(), 0);
    EXPECT_EQ(g.U16(), 1) << "icon type";
    ASSERT_EQ(g.U16(), 3) << "images";
    size_t total = 0;
    // The group lists its images from small to large. Width, height and colour count are single
    // bytes, looked at without moving the cursor; the step of 4 then passes them and a reserved
    // byte.
    for (int size : {16, 32, 48}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(group.at(g.at), size);
        EXPECT_EQ(group.at(g.at + 1), size);
        EXPECT_EQ(group.at(g.at + 2), 0) << "colours: more than 256";
        g.at += 4;
        EXPECT_EQ(g.U16(), 1) << "planes";
        EXPECT_EQ(g.U16(), 32) << "bits per pixel";
        uint32_t bytesInImage = g.U32();
        uint16_t id = g.U16();
        // The group holds just descriptions. The picture itself is a separate resource, found by
        // the number given here, and its size must agree with the description.
        std::vector<uint8_t> image = reader.Find(RtIcon, "", id, nullptr);
        ASSERT_EQ(image.size(), bytesInImage);
        // 33 bytes are the PNG signature (8) and the complete IHDR chunk (25), which covers the
        // fixed positions read below.
        ASSERT_GE(image.size(), 33u);
        const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), image.begin())) << "a PNG file";
        EXPECT_EQ(std::string(image.begin() + 12, image.begin() + 16), "IHDR");
        // PNG stores its numbers with the high byte first, the reverse of what Cursor reads.
        auto be32 = [&](size_t at) {
            return static_cast<uint32_t>(image[at] << 24 | image[at + 1] << 16 | image[at + 2] << 8 | image[at + 3]);
        };
        EXPECT_EQ(be32(16), static_cast<uint32_t>(size)) << "width";
        EXPECT_EQ(be32(20), static_cast<uint32_t>(size)) << "height";
        EXPECT_EQ(image[24], 8) << "bits a channel";
        EXPECT_EQ(image[25], 6) << "colour with alpha";
        total += image.size();
    }
    EXPECT_LE(total, 744u + 296u) << "the three images take no more than the two 16-colour ones did";
}

// The manifest the loader reads (number 1): no installer detection or file
// virtualization, Windows 8.1 to 11 named, system DPI awareness, the themed
// controls; and nothing the loader does not read, since every byte of it
// is taken from the room of a program's resources.
TEST_P(ResourcesTest, ManifestRunsAsInvokerOn81To11AndSaysNothingElse) {
    uint32_t language = 99;
    std::vector<uint8_t> bytes = ResourceReader(pe_).Find(RtManifest, "", 1, &language);
    ASSERT_FALSE(bytes.empty()) << "no manifest numbered 1";
    EXPECT_EQ(language, 0u) << "language neutral";
    // The manifest is searched as plain text and not parsed, so the expected pieces depend on its
    // exact spelling, quotes and spacing included.
    std::string manifest(bytes.begin(), bytes.end());
    const char* expected[] = {
        "<requestedExecutionLevel level=\"asInvoker\"/>",
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
        "WindowsSettings\">true</dpiAware>",
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
    };
    for (const char* text : expected) EXPECT_NE(manifest.find(text), std::string::npos) << text;
    EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos) << "the system's code page unless sfxbuild says otherwise";
    // Besides unneeded elements, the list has line ends, tabs and spaces next to tags, so even
    // indenting the manifest makes the test fail.
    const char* unread[] = {
        "<?xml",                                   // the declaration: UTF-8 is the default
        "uiAccess",                                // false is the default
        "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
        "\n", "\r", "\t", "> ", " <",
    };
    for (const char* text : unread) EXPECT_EQ(manifest.find(text), std::string::npos) << text;
}

// Both built images go through the same checks, and the parameter is the build folder's name as
// well as the test's suffix.
INSTANTIATE_TEST_SUITE_P(Builds, ResourcesTest, ::testing::Values("win32", "win64"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
