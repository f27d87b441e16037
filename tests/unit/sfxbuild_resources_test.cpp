// A program's own resources: the PE checksum, the resource directory read
// and built again inside the stub image's room, the manifest made from the
// stub's, the version resource and the publisher's icon, and the build and
// inspect commands that use them.
#include <gtest/gtest.h>

#include "common/program/icon_file.h"
#include "common/program/manifest_text.h"
#include "common/program/pe_image.h"
#include "common/program/resource_tree.h"
#include "common/program/version_resource.h"
#include "format/program_layout.h"
#include "sfxbuild/image/icon_png.h"
#include "sfxbuild/image/pe_checksum.h"
#include "sfxbuild/image/program_resources.h"
#include "sfxbuild_fixture.h"

using namespace sfxtools;

namespace {

// The span borrows the string's bytes and copies nothing, so the string has to outlive it. The
// callers pass named strings that live through the call.
std::span<const uint8_t> Span(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// ---------------------------------------------------------------- checksum

struct ChecksumCase {
    const char* name;
    std::vector<uint8_t> bytes;
    // Written as the folded sum of the words plus the length, so that a failing case shows which
    // of the two parts is off.
    uint32_t expected;
};

// The bytes are summed as little-endian 16-bit words, carries are folded back in, and only then is
// the length added. FF FF 02 00 gives 0xFFFF + 0x0002 = 0x10001, folded to 0x0002, plus 4 is 6.
// Two words of 0xFFFF give 0x1FFFE, folded to 0xFFFF, and the length takes the result to 0x10003:
// it is not folded again.
TEST(PeChecksum, SumsWordsFoldsCarriesAndAddsTheLength) {
    const ChecksumCase cases[] = {
        {"odd length: the last byte is a low byte", {0x01, 0x02, 0x03}, 0x0201 + 0x0003 + 3},
        {"a carry out of 16 bits comes back in", {0xFF, 0xFF, 0x02, 0x00}, 0x0002 + 4},
        {"a sum of all ones stays all ones", {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF + 4},
        {"nothing", {}, 0},
    };
    for (const ChecksumCase& c : cases) {
        // A new object for each case, since Add accumulates.
        PeChecksum checksum;
        checksum.Add(c.bytes);
        EXPECT_EQ(checksum.Finish(c.bytes.size()), c.expected) << c.name;
    }
}

TEST(PeChecksum, PiecesOfAnyLengthAddUpToTheWhole) {
    // An odd length, so the data ends in half a word.
    Bytes bytes = RandomBytes(100001, 7);
    PeChecksum whole;
    whole.Add(bytes);
    // Odd piece sizes split words between two calls of Add, so the object has to carry the first
    // half over; 2 and 4096 keep the words whole. 65537 cuts the data into just two pieces, of
    // 65537 and 34464 bytes.
    for (size_t piece : {1, 2, 3, 7, 4096, 65537}) {
        PeChecksum pieces;
        for (size_t at = 0; at < bytes.size(); at += piece)
            pieces.Add(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
        // Finish is called on the same whole object in each round, so it must leave the running
        // sum as it found it.
        EXPECT_EQ(pieces.Finish(bytes.size()), whole.Finish(bytes.size())) << "pieces of " << piece;
    }
}

TEST(PeChecksum, TheFieldItselfIsNotCounted) {
    Bytes bytes = RandomBytes(1000, 3);
    // The field takes the four bytes from 200 to 203. Byte 201 lies inside it, and 204 is the
    // first byte that counts again.
    uint32_t before = ChecksumOf(bytes, 200);
    bytes[201] ^= 0x5A;
    EXPECT_EQ(ChecksumOf(bytes, 200), before) << "a byte of the field";
    // Byte 201 stays changed here, which does not matter as it is not counted. Changing one low
    // byte moves the sum by at most 255, too little for the folded sum to come round to its old
    // value.
    bytes[204] ^= 0x5A;
    EXPECT_NE(ChecksumOf(bytes, 200), before) << "the byte behind it";
}

// ---------------------------------------------------------------- stub images

fs::path StubOf(const char* build) { return fs::path(BUILD_ROOT) / build / "sfxstub.exe"; }

// The section of the stub's code, which its resources follow.
const PeSection& CodeSection(const PeHeaders& headers) {
    // The result refers into the headers passed in, so they must outlive it. Without a .text
    // section the test is marked as failed, and the first section is returned only so that the
    // caller has something to refer to.
    for (const PeSection& s : headers.sections)
        if (s.name == ".text") return s;
    ADD_FAILURE() << "no .text section";
    return headers.sections.front();
}

// Runs each test on the stub of each build. SetUp reads the image, its headers and its resources
// once a test; the tests change copies of the image and use these members as the reference to
// compare with.
class StubResources : public ::testing::TestWithParam<const char*> {
protected:
    // A fatal failure here makes googletest skip the test body, so the tests can rely on the three
    // members being filled. The headers come first because reading the resources needs them.
    void SetUp() override {
        ASSERT_TRUE(fs::exists(StubOf(GetParam()))) << StubOf(GetParam()) << " (build the preset first)";
        Bytes bytes = ReadHostFile(StubOf(GetParam()));
        image_.assign(bytes.begin(), bytes.end());
        std::string error;
        ASSERT_TRUE(ReadPeHeaders(image_, &headers_, &error)) << error;
        ASSERT_TRUE(ReadResources(image_, headers_, &resources_, &error)) << error;
    }
    // Parses the headers again instead of using headers_, because a replacement can move sections
    // and change the table. A failure is recorded and whatever was read is returned, so the
    // caller's comparison still runs.
    std::vector<Resource> ReadBack(const std::vector<uint8_t>& image) {
        PeHeaders headers;
        std::vector<Resource> resources;
        std::string error;
        EXPECT_TRUE(ReadPeHeaders(image, &headers, &error)) << error;
        EXPECT_TRUE(ReadResources(image, headers, &resources, &error)) << error;
        return resources;
    }
    // The base relocations as the directory names them.
    std::vector<uint8_t> Relocations(const std::vector<uint8_t>& image) {
        PeHeaders headers;
        std::string error;
        EXPECT_TRUE(ReadPeHeaders(image, &headers, &error)) << error;
        auto [rva, size] = headers.directories.at(DirectoryRelocations);
        // Turns the directory's address into a position in the file. A negative result means that
        // the range could not be found there; it gives an empty vector, since an iterator in front
        // of the image must not be formed.
        int64_t at = headers.OffsetOf(rva, size);
        EXPECT_GE(at, 0);
        return at < 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>(image.begin() + at, image.begin() + at + size);
    }

    // One section holds the resources (behind its other bytes, if any), then
    // the relocations at the next multiple of 4; nothing follows them, and
    // the section ends where they do.
    void ExpectRelocationsBehindTheResources(const PeHeaders& h, size_t resourcesSize) {
        std::string error;
        std::optional<ResourceArea> rsrc = ResourceSection(h, &error);
        // ASSERT leaves only this helper: the calling test goes on after a failure here.
        ASSERT_TRUE(rsrc) << error;
        EXPECT_EQ(rsrc->header, h.sections.back().header) << "the last section";
        auto [rva, size] = h.directories.at(DirectoryRelocations);
        // The directory gives the size as built, without the padding that brings the relocations
        // to a multiple of 4.
        EXPECT_EQ(h.directories.at(DirectoryResources).second, resourcesSize);
        // Rounds up to the next multiple of 4: 201 bytes of resources put the relocations at
        // offset 204, and 204 bytes put them there too.
        EXPECT_EQ(rva, rsrc->rva + (resourcesSize + 3) / 4 * 4);
        // The area runs from the first byte of the resources to the last of the relocations,
        // padding included.
        EXPECT_EQ(rsrc->virtualSize, rva + size - rsrc->rva);
        // The area may begin inside its section; start is the number of bytes in front of it, so
        // the section's own size is that much larger.
        EXPECT_EQ(h.sections.back().virtualSize, rsrc->start + rsrc->virtualSize);
        // The size on disk is rounded up to the file alignment: with an alignment of 0x200, 0x3A1
        // bytes in use take 0x400.
        EXPECT_EQ(h.sections.back().rawSize,
                  (rsrc->start + rsrc->virtualSize + h.fileAlignment - 1) / h.fileAlignment * h.fileAlignment);
        // The archive of a built program begins at StubImageSize, so the resources must end in
        // front of it.
        EXPECT_LE(rsrc->rawOffset + rsrc->rawSize, StubImageSize);
        for (const PeSection& s : h.sections)
            if (s.header != rsrc->header) EXPECT_LT(s.rva, rsrc->rva) << s.name << " behind the resources";
    }

    // The stub as it is on disk. Tests copy it before they change it.
    std::vector<uint8_t> image_;
    PeHeaders headers_;
    std::vector<Resource> resources_;
};

// Compares position by position, so it suits two lists read from images. A list with resources
// appended out of order has to be looked up by key instead.
bool SameResources(const std::vector<Resource>& a, const std::vector<Resource>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i].type == b[i].type) || !(a[i].name == b[i].name) || a[i].language != b[i].language ||
            a[i].data != b[i].data)
            return false;
    return true;
}

TEST_P(StubResources, TheStubsResourcesBuiltAgainReadBackTheSame) {
    // Without this, two empty lists would compare equal and the test would show nothing.
    ASSERT_FALSE(resources_.empty());
    std::vector<uint8_t> image = image_;
    std::string error;
    // The section is built for the address at which it will stand, because the data entries in a
    // resource directory hold image addresses and not offsets within the section.
    ASSERT_TRUE(
        ReplaceResourceSection(image, BuildResourceSection(resources_, ResourceSection(headers_, &error)->rva), &error))
        << error;
    EXPECT_TRUE(SameResources(ReadBack(image), resources_));
    // The size must not change, as what follows the image in a program is found by this fixed
    // length.
    EXPECT_EQ(image.size(), StubImageSize);
    EXPECT_EQ(Relocations(image), Relocations(image_));
}

// Named and numbered keys, several languages, odd sizes; a section that
// outgrows its pages moves the base relocations behind it, unchanged.
TEST_P(StubResources, GrowingResourcesMoveTheRelocationsAndKeepTheOrderWindowsSearches) {
    // The additions are out of order on purpose: language 0x0409 before 0x0407, and zeta before
    // alpha, both behind the stub's numbered types. The builder has to sort them. Data of 201, 3,
    // 5 and 1 bytes checks that padding between items does not leak into the sizes read back.
    std::vector<Resource> resources = resources_;
    resources.push_back({{TypeVersion, {}}, {1, {}}, 0x0409, std::vector<uint8_t>(201, 0x11)});
    resources.push_back({{TypeVersion, {}}, {1, {}}, 0x0407, std::vector<uint8_t>(3, 0x22)});
    resources.push_back({ResourceKey::Named("zeta"), ResourceKey::Named("b"), 0, std::vector<uint8_t>(5, 0x33)});
    resources.push_back({ResourceKey::Named("alpha"), {7, {}}, 0, std::vector<uint8_t>(1, 0x44)});
    std::vector<uint8_t> image = image_;
    std::string error;
    uint32_t rva = ResourceSection(headers_, &error)->rva;
    std::vector<uint8_t> section = BuildResourceSection(resources, rva);
    // Makes sure first that the additions fit, so that a refusal for lack of room is not taken for
    // a fault in the order or the data.
    ASSERT_LE(section.size(), ResourceCapacity(headers_, image.size()));
    ASSERT_TRUE(ReplaceResourceSection(image, section, &error)) << error;
    std::vector<Resource> back = ReadBack(image);
    ASSERT_EQ(back.size(), resources.size());
    for (size_t i = 1; i < back.size(); ++i) {
        // Each entry must be strictly less than the next by type, then name, then language, so
        // this catches duplicates as well as a wrong order. Windows depends on sorted directories
        // to find an entry.
        bool ordered = back[i - 1].type < back[i].type ||
                       (back[i - 1].type == back[i].type &&
                        (back[i - 1].name < back[i].name ||
                         (back[i - 1].name == back[i].name && back[i - 1].language < back[i].language)));
        EXPECT_TRUE(ordered) << "entry " << i << ": " << back[i].type.Show() << "/" << back[i].name.Show();
    }
    // The name was given in small letters and is shown in capitals.
    EXPECT_EQ(back.front().type.Show(), "ALPHA") << "named types come first";
    for (const Resource& r : resources) {
        // The order read back is not the order in which the resources were added, so each is
        // looked up by its three keys before the data is compared.
        auto found = std::find_if(back.begin(), back.end(), [&](const Resource& b) {
            return b.type == r.type && b.name == r.name && b.language == r.language;
        });
        ASSERT_NE(found, back.end()) << r.type.Show() << "/" << r.name.Show();
        EXPECT_EQ(found->data, r.data) << r.type.Show() << "/" << r.name.Show();
    }
    EXPECT_EQ(Relocations(image), Relocations(image_));
    // Read again from the changed image: headers_ still describes the stub and serves below as the
    // state before.
    PeHeaders headers;
    ASSERT_TRUE(ReadPeHeaders(image, &headers, &error));
    // Asks for a size of 0 because only the position is wanted.
    auto relocationsAt = [](const PeHeaders& h) { return h.OffsetOf(h.directories.at(DirectoryRelocations).first, 0); };
    EXPECT_GT(relocationsAt(headers), relocationsAt(headers_)) << "the relocations moved behind the grown section";
    ASSERT_TRUE(ResourceSection(headers, &error)) << error;
    ExpectRelocationsBehindTheResources(headers, section.size());
}

// An image as the linker makes it, the relocations in a section of their
// own behind the resources: a rebuild moves them behind the resources in the
// resource section and drops their section, whose header leaves the table.
TEST_P(StubResources, RelocationsOfTheirOwnSectionJoinTheResources) {
    Bytes linked = ReadHostFile(fs::path(BUILD_ROOT) / GetParam() / "sfxstub_linked.exe");
    std::vector<uint8_t> image(linked.begin(), linked.end());
    // The room for resources is counted against the image's size, so the linked file is brought to
    // the size of a stub image; bytes added at the end are zero.
    image.resize(StubImageSize);
    PeHeaders before;
    std::string error;
    ASSERT_TRUE(ReadPeHeaders(image, &before, &error)) << error;
    // The rest of the test needs this starting point: the last section begins exactly where the
    // relocation directory points.
    ASSERT_EQ(before.sections.back().rva, before.directories.at(DirectoryRelocations).first) << "a .reloc section";
    std::vector<uint8_t> section = BuildResourceSection(resources_, ResourceSection(before, &error)->rva);
    // The added byte lies behind the tree and no entry refers to it. The resources must therefore
    // read back the same, while the relocations have to skip to the next multiple of 4.
    section.push_back(0x55);  // a size that is no multiple of 4
    // SizeOfInitializedData, a little-endian number at offset 8 of the optional header. This and
    // the values below are taken before the replacement, which overwrites the image in place.
    uint32_t initialized = image[before.optional + 8] | image[before.optional + 9] << 8 |
                           image[before.optional + 10] << 16 | image[before.optional + 11] << 24;
    // The last section is the one to be dropped and the one before it holds the resources. Both
    // sizes leave the total below.
    size_t dropped = before.sections.back().rawSize, resourcesRaw = before.sections[before.sections.size() - 2].rawSize;
    std::vector<uint8_t> relocations = Relocations(image);
    ASSERT_TRUE(ReplaceResourceSection(image, section, &error)) << error;
    PeHeaders after;
    ASSERT_TRUE(ReadPeHeaders(image, &after, &error)) << error;
    EXPECT_EQ(after.sections.size() + 1, before.sections.size());
    // A section header takes 40 bytes, so the 40 bytes behind the last remaining header are the
    // slot that the dropped section had.
    std::vector<uint8_t> table(image.begin() + after.sections.back().header + 40,
                               image.begin() + after.sections.back().header + 80);
    EXPECT_EQ(table, std::vector<uint8_t>(40, 0)) << "the dropped header is cleared";
    ExpectRelocationsBehindTheResources(after, section.size());
    EXPECT_EQ(Relocations(image), relocations);
    const PeSection& rsrc = after.sections.back();
    uint32_t initializedAfter = image[after.optional + 8] | image[after.optional + 9] << 8 |
                                image[after.optional + 10] << 16 | image[after.optional + 11] << 24;
    // Both old sections are taken off the total and the joined one is added. With 0x3000 before,
    // 0x400 of relocations, 0x800 of resources and 0xE00 for the joined section, the field becomes
    // 0x3200.
    EXPECT_EQ(initializedAfter, initialized - dropped - resourcesRaw + rsrc.rawSize) << "SizeOfInitializedData";
    // SizeOfImage, at offset 56 of the optional header.
    uint32_t sizeOfImage = image[after.optional + 56] | image[after.optional + 57] << 8 |
                           image[after.optional + 58] << 16 | image[after.optional + 59] << 24;
    // The end of the last section, rounded up to the section alignment: a section at 0x9000 with
    // 0xE00 bytes and an alignment of 0x1000 gives 0xA000. A value that still covered the dropped
    // section would be too large.
    EXPECT_EQ(sizeOfImage, (rsrc.rva + rsrc.rawSize + after.sectionAlignment - 1) / after.sectionAlignment *
                               after.sectionAlignment);
    std::vector<Resource> back = ReadBack(image);
    EXPECT_TRUE(SameResources(back, resources_));
}

// The packed stub's resources, moved behind its code, are the linker's own.
TEST_P(StubResources, PackingKeepsTheLinkersResources) {
    Bytes linked = ReadHostFile(fs::path(BUILD_ROOT) / GetParam() / "sfxstub_linked.exe");
    std::vector<uint8_t> image(linked.begin(), linked.end());
    // The linked file is only read here, so it needs no resizing.
    EXPECT_TRUE(SameResources(ReadBack(image), resources_));
    EXPECT_FALSE(resources_.empty());
}

TEST_P(StubResources, ResourcesBeyondTheRoomAreRefusedAndLeaveTheImage) {
    std::string error;
    // Tests both sides of the limit: exactly the capacity is accepted, one byte more is refused.
    // The filler bytes form no resource tree, which is enough because the replacement does not
    // read what it is given.
    size_t capacity = ResourceCapacity(headers_, image_.size());
    std::vector<uint8_t> image = image_;
    EXPECT_TRUE(ReplaceResourceSection(image, std::vector<uint8_t>(capacity, 1), &error)) << error;
    // The accepted replacement changed the copy, so it starts again from the stub before the
    // refusal is tried.
    image = image_;
    EXPECT_FALSE(ReplaceResourceSection(image, std::vector<uint8_t>(capacity + 1, 1), &error));
    // The message counts the excess, here capacity + 1 - capacity = 1.
    EXPECT_NE(error.find("1 too many"), std::string::npos) << error;
    // The room must be checked before the first byte is written, or a refusal would leave a
    // half-changed image.
    EXPECT_EQ(image, image_);
}

// The flag the code page option sets: the program's manifest then names
// UTF-8, and inspect's summary reads it back.
TEST_P(StubResources, AUtf8ProgramSaysSoInItsManifest) {
    std::vector<uint8_t> image = image_;
    ResourceRequest request;
    request.utf8CodePage = true;
    size_t roomLeft = 0;
    std::string error;
    ASSERT_TRUE(RewriteResources(image, request, &roomLeft, &error)) << error;
    ResourceSummary summary;
    ASSERT_TRUE(SummarizeResources(image, &summary, &error)) << error;
    EXPECT_EQ(summary.activeCodePage, "UTF-8");
    EXPECT_EQ(summary.executionLevel, "asInvoker");
    // The rewrite reports the room it leaves and the summary works it out from the finished image;
    // both have to come to the same number.
    EXPECT_EQ(summary.roomLeft, roomLeft);
    ResourceSummary plain;
    // The untouched stub is the counterpart: it shows that the code page came from the request and
    // not from the stub.
    ASSERT_TRUE(SummarizeResources(image_, &plain, &error)) << error;
    EXPECT_EQ(plain.activeCodePage, "");
}

// The parameter is also the suffix of the test's name, so a failure names the build it belongs to.
INSTANTIATE_TEST_SUITE_P(Builds, StubResources, ::testing::Values("win32", "win64"),
                         [](const auto& info) { return std::string(info.param); });

// A resource section whose every directory level is one directory shared by
// all the entries above it: `types` entries lead to the same directory of
// `names`, each of those to the same directory of `languages`, each of those
// to one data entry for `dataSize` bytes at `dataRva`. `padding` unused bytes
// follow.
std::vector<uint8_t> SharedTreeSection(size_t types, size_t names, size_t languages, uint32_t dataRva,
                                       uint32_t dataSize, size_t padding = 0) {
    // A directory is 16 bytes and 8 for each entry, and a data entry is 16 bytes. For 2 types, 1
    // name and 1 language the name directory is at 32, the language directory at 56, the data
    // entry at 80, and the section ends at 96. With 125 of each, 3064 bytes hold 125 x 125 x 125 =
    // 1,953,125 paths.
    size_t nameDirectory = 16 + 8 * types, languageDirectory = nameDirectory + 16 + 8 * names,
           dataEntry = languageDirectory + 16 + 8 * languages;
    std::string section(dataEntry + 16 + padding, '\0');
    auto directory = [&](size_t at, size_t count, uint32_t target) {
        // The count of named entries just before this field stays 0, so the reader takes the
        // entries as numbered.
        Put16At(section, at + 14, static_cast<uint16_t>(count));  // numbered entries
        for (size_t i = 0; i < count; ++i) {
            // The numbers rise from 1, as a directory must be sorted, while the target is the same
            // for all entries. That is what makes the level shared.
            Put32At(section, at + 16 + 8 * i, static_cast<uint32_t>(i + 1));
            Put32At(section, at + 20 + 8 * i, target);
        }
    };
    // The high bit marks the target as another directory. The language level leaves it out, so its
    // entries lead to data.
    directory(0, types, 0x80000000u | static_cast<uint32_t>(nameDirectory));
    directory(nameDirectory, names, 0x80000000u | static_cast<uint32_t>(languageDirectory));
    directory(languageDirectory, languages, static_cast<uint32_t>(dataEntry));
    // The data is given by its address in the image and not by an offset in the section, so it can
    // lie in another section and the tree stays small.
    Put32At(section, dataEntry, dataRva);
    Put32At(section, dataEntry + 4, dataSize);
    return {section.begin(), section.end()};
}

// `image` with `section` as its resources, the data pointing into its first section.
std::vector<uint8_t> WithResourceSection(std::vector<uint8_t> image, const std::vector<uint8_t>& section) {
    // The image is taken by value, so the caller's copy stays as it was. A refused replacement is
    // recorded as a failure and the image is returned all the same.
    std::string error;
    EXPECT_TRUE(ReplaceResourceSection(image, section, &error)) << error;
    return image;
}

// Sharing keeps a tree small on disk and makes its paths many: the reader
// refuses a tree that reaches more entries, or copies more bytes, than one
// without sharing could hold, and still reads one that shares a little.
TEST_P(StubResources, TreesSharedBeyondWhatTheSectionHoldsAreRefused) {
    // The data points into the code section because that section keeps its address when the
    // resources are replaced.
    const PeSection& code = CodeSection(headers_);
    // Limited to what the section has on disk, so that the data can be read and a refusal comes
    // from the sharing and not from an address out of range.
    uint32_t big = std::min<uint32_t>(16384, code.rawSize);
    // The first two trees have the same 1,953,125 paths. With 4 bytes each the number of entries
    // reaches its limit first, with large data the number of bytes does. The third has only 8
    // paths and 64 bytes of padding to make room for their entries, so its 8 x 16 KiB = 128 KiB
    // are what refuses it. The last has 2 x 1 x 1 = 2 paths and is read.
    const struct {
        const char* name;
        std::vector<uint8_t> section;
        const char* refusal;  // nullptr: read
        // Compared only when the tree is read; the refused cases leave it at 0.
        size_t resources;
    } cases[] = {
        {"125 x 125 x 125 paths of 4 bytes", SharedTreeSection(125, 125, 125, code.rva, 4),
         "damaged resource directory: its paths share directories and reach more entries than the section holds", 0},
        {"125 x 125 x 125 paths of 16 KiB", SharedTreeSection(125, 125, 125, code.rva, big),
         "damaged resource directory: its paths share names or data that come to more bytes than the image holds", 0},
        {"a few entries, room for them, 8 copies of 16 KiB", SharedTreeSection(1, 8, 1, code.rva, big, 8 * 8),
         "damaged resource directory: its paths share names or data that come to more bytes than the image holds", 0},
        {"two types share one name and its data", SharedTreeSection(2, 1, 1, code.rva, 64), nullptr, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image = WithResourceSection(image_, c.section);
        PeHeaders headers;
        std::vector<Resource> resources;
        std::string error;
        ASSERT_TRUE(ReadPeHeaders(image, &headers, &error)) << error;
        EXPECT_EQ(ReadResources(image, headers, &resources, &error), c.refusal == nullptr);
        if (c.refusal) EXPECT_EQ(error, c.refusal);
        else EXPECT_EQ(resources.size(), c.resources) << error;
    }
}

// ---------------------------------------------------------------- manifest

TEST(ProgramManifest, TheOptionsChangeTheStubsManifestWhereTheyShould) {
    std::string stub = ReadHostText(fs::path(SOURCE_DIR) / "src/ui/resources/stub.manifest");
    struct Case {
        bool admin, utf8;
        const char *level, *codePage;
    };
    // All four combinations, because the two options change different places in the text and
    // neither may undo the other.
    for (const Case& c : {Case{false, false, "asInvoker", ""}, Case{true, false, "requireAdministrator", ""},
                          Case{false, true, "asInvoker", "UTF-8"}, Case{true, true, "requireAdministrator", "UTF-8"}}) {
        SCOPED_TRACE(std::string(c.level) + " " + c.codePage);
        std::string manifest, error;
        ASSERT_TRUE(ProgramManifest(stub, {c.admin, c.utf8}, &manifest, &error)) << error;
        ManifestSettings settings = ReadManifestSettings(manifest);
        EXPECT_EQ(settings.executionLevel, c.level);
        EXPECT_EQ(settings.activeCodePage, c.codePage);
        // Without an option the text must come back byte for byte, not merely with the same
        // meaning.
        if (!c.admin && !c.utf8) EXPECT_EQ(manifest, stub);
        // Everything else stays: the supported versions, DPI, controls.
        EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
        EXPECT_NE(manifest.find("</dpiAware>"), std::string::npos);
        size_t codePage = manifest.find("<activeCodePage");
        // A missing element fails here too: find then returns npos, which is greater than any
        // position.
        if (c.utf8) EXPECT_LT(codePage, manifest.find("</windowsSettings>")) << "inside windowsSettings";
    }
    std::string manifest, error;
    std::string elevated = stub;
    // Replaces the 9 letters of asInvoker, leaving a manifest without the level that the admin
    // option looks for. The request is then refused, and the message names what was expected.
    elevated.replace(elevated.find("asInvoker"), 9, "highestAvailable");
    EXPECT_FALSE(ProgramManifest(elevated, {true, false}, &manifest, &error));
    EXPECT_NE(error.find("asInvoker"), std::string::npos) << error;
}

// ---------------------------------------------------------------- version

TEST(VersionResource, TextsInEveryScriptReadBack) {
    // The texts mix several scripts, accented letters and an emoji that needs two UTF-16 units, so
    // a conversion that handles only one unit a character would show.
    VersionFields fields;
    fields.productName = "Мои инструменты ソ表 工具 도구 Εργαλεία 🧰";
    fields.productVersion = "2.1 beta";
    fields.company = "Vemix Software";
    fields.description = "Outils d'été";
    fields.copyright = "© 2026 Vemix";
    std::vector<uint8_t> resource;
    std::string error;
    ASSERT_TRUE(BuildVersionResource(fields, &resource, &error)) << error;
    VersionInfo info;
    ASSERT_TRUE(ReadVersionResource(resource, &info));
    // Put in a map for lookup by name. Looking up a missing name adds an empty text, which then
    // fails its own comparison.
    std::map<std::string, std::string> texts(info.texts.begin(), info.texts.end());
    EXPECT_EQ(texts["ProductName"], *fields.productName);
    EXPECT_EQ(texts["ProductVersion"], "2.1 beta");
    EXPECT_EQ(texts["CompanyName"], *fields.company);
    EXPECT_EQ(texts["FileDescription"], *fields.description);
    EXPECT_EQ(texts["LegalCopyright"], *fields.copyright);
    // No file version was given, so its text is taken from the product version.
    EXPECT_EQ(texts["FileVersion"], "2.1 beta");
    // The five texts given and the file version derived from them, and no other.
    EXPECT_EQ(texts.size(), 6u);
    EXPECT_EQ(resource.size() % 4, 0u);
    // The resource begins with its own length as a little-endian 16-bit number, which must cover
    // the whole of it.
    EXPECT_EQ(resource[0] | resource[1] << 8, static_cast<int>(resource.size())) << "the root's length";
}

TEST(VersionResource, FileAndProductNumbers) {
    struct Case {
        // Unset and empty are different: an unset version is not checked, an empty one is refused
        // below.
        std::optional<std::string> product, file;
        const char *fileNumbers, *productNumbers, *fileText;
    };
    const Case cases[] = {
        {"2.1 beta", {}, "2.1.0.0", "2.1.0.0", "2.1 beta"},
        {"3", "1.2.3.4", "1.2.3.4", "3.0.0.0", "1.2.3.4"},
        {"Release", "1.0", "1.0.0.0", "0.0.0.0", "1.0.0.0"},
        {{}, "7.65535", "7.65535.0.0", "0.0.0.0", "7.65535.0.0"},
        {"10.20.30.40.50", {}, "10.20.30.40", "10.20.30.40", "10.20.30.40.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product.value_or("-") + " / " + c.file.value_or("-"));
        VersionFields fields;
        fields.productVersion = c.product;
        fields.fileVersion = c.file;
        std::vector<uint8_t> resource;
        std::string error;
        ASSERT_TRUE(BuildVersionResource(fields, &resource, &error)) << error;
        VersionInfo info;
        ASSERT_TRUE(ReadVersionResource(resource, &info));
        EXPECT_EQ(info.fileVersion, c.fileNumbers);
        EXPECT_EQ(info.productVersion, c.productNumbers);
        std::map<std::string, std::string> texts(info.texts.begin(), info.texts.end());
        EXPECT_EQ(texts["FileVersion"], c.fileText);
    }
    // A given file version is read strictly: one to four plain numbers separated by dots, each
    // fitting 16 bits, with no sign, letter or empty part. What a product version may carry behind
    // its numbers is refused here.
    for (const char* wrong : {"1.2.3.4.5", "1.x", "70000", "", "-1", "1..2", "v1"}) {
        VersionFields fields;
        fields.fileVersion = wrong;
        std::vector<uint8_t> resource;
        std::string error;
        EXPECT_FALSE(BuildVersionResource(fields, &resource, &error)) << wrong;
        EXPECT_NE(error.find("--file-version"), std::string::npos) << error;
    }
    // Without numbers in front a product version gives no file version:
    // refused with what to give, not written as 0.0.0.0.
    for (const char* wrong : {"Release", "beta 2", "v1.0", "70000 beta", ""}) {
        VersionFields fields;
        fields.productVersion = wrong;
        std::vector<uint8_t> resource;
        std::string error;
        EXPECT_FALSE(BuildVersionResource(fields, &resource, &error)) << wrong;
        EXPECT_NE(error.find(std::string("the product version '") + wrong + "' begins with no version number"),
                  std::string::npos)
            << error;
        EXPECT_NE(error.find("give --file-version as well"), std::string::npos) << error;
    }
    VersionFields notUtf8;
    // The byte E9 opens a sequence of three bytes in UTF-8, and nothing follows it, so the text
    // cannot be converted.
    notUtf8.company = "caf\xE9";
    std::vector<uint8_t> resource;
    std::string error;
    EXPECT_FALSE(BuildVersionResource(notUtf8, &resource, &error));
}

// ---------------------------------------------------------------- icons

// An .ico file of images `sizes` pixels wide, `bits` per pixel (without a
// palette: the tool stores the images as they are).
std::string IconFile(const std::vector<int>& sizes, int bits = 32) {
    // The file begins with a 6-byte header and a 16-byte entry for each image; the images are
    // appended behind them in the same order.
    std::string file(6 + 16 * sizes.size(), '\0');
    Put16At(file, 2, 1);
    Put16At(file, 4, static_cast<uint16_t>(sizes.size()));
    for (size_t i = 0; i < sizes.size(); ++i) {
        int size = sizes[i];
        // A 40-byte header, the colours, then a mask of one bit a pixel in rows padded to 4 bytes.
        // 16x16 at 8 bits gives 40 + 256 + 16 x 4 = 360. The colours are counted without row
        // padding, so the width must make rows of a multiple of 4 bytes. The fill byte differs
        // from image to image, so that a mix-up shows.
        std::string image(40 + size * size * bits / 8 + size * ((size + 31) / 32 * 4), static_cast<char>(0x40 + i));
        Put32At(image, 0, 40);
        Put32At(image, 4, size);
        // An icon's bitmap gives twice its height, for the colours and the mask together.
        Put32At(image, 8, 2 * size);
        Put16At(image, 12, 1);
        Put16At(image, 14, static_cast<uint16_t>(bits));
        std::fill(image.begin() + 16, image.begin() + 40, '\0');  // BI_RGB, no palette size given
        size_t entry = 6 + 16 * i;
        // The entry has one byte for the width, in which 256 becomes 0, the value the format uses
        // for it.
        file[entry] = static_cast<char>(size & 0xFF);
        file[entry + 1] = static_cast<char>(size & 0xFF);
        Put16At(file, entry + 4, 1);
        Put16At(file, entry + 6, static_cast<uint16_t>(bits));
        Put32At(file, entry + 8, static_cast<uint32_t>(image.size()));
        // The image's position is the file's length so far, so this has to be set before the image
        // is appended.
        Put32At(file, entry + 12, static_cast<uint32_t>(file.size()));
        file += image;
    }
    return file;
}

// Like IconFile, 32 bits a pixel, the pixels noise that packs to nothing
// less: a PNG of it takes about 4 bytes a pixel.
std::string NoisyIconFile(const std::vector<int>& sizes) {
    std::string file = IconFile(sizes);
    // A fixed seed gives the same noise in each run, so the sizes of the PNGs and what fits do not
    // vary. It runs on from image to image.
    uint32_t seed = 12345;
    for (size_t i = 0; i < sizes.size(); ++i) {
        // Takes the image's position from its directory entry. Three of the four bytes are enough
        // for files below 16 MiB.
        size_t offset = static_cast<uint8_t>(file[6 + 16 * i + 12]) | static_cast<uint8_t>(file[6 + 16 * i + 13]) << 8 |
                        static_cast<uint8_t>(file[6 + 16 * i + 14]) << 16;
        for (size_t p = 0; p < size_t{4} * sizes[i] * sizes[i]; ++p) {
            // A linear congruential generator; the unsigned product wraps round at 32 bits as
            // intended. Its lowest bits repeat after a few steps and would compress, so the byte
            // is taken from bit 16 upwards.
            seed = seed * 1103515245 + 12345;
            // Only the pixels behind the 40-byte header are overwritten. The header and the mask
            // stay valid.
            file[offset + 40 + p] = static_cast<char>(seed >> 16);
        }
    }
    return file;
}

TEST(IconFile, ImagesAndTheGroupThatNamesThem) {
    std::string file = IconFile({16, 24});
    std::vector<IconImage> images;
    std::string error;
    ASSERT_TRUE(ReadIconFile(Span(file), &images, &error)) << error;
    ASSERT_EQ(images.size(), 2u);
    // 40 + 2304 + 96 = 2440 bytes.
    EXPECT_EQ(images[1].Describe(), "24x24, 32 bits, " + std::to_string(40 + 24 * 24 * 4 + 24 * 4) + " bytes");
    // The numbers are the resource names of the images, given in the order of the images.
    std::vector<uint8_t> group = BuildIconGroup(images, {5, 9});
    auto entries = IconGroupEntries(group);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, 5);
    EXPECT_EQ(entries[1].first, 9);
    EXPECT_EQ(entries[1].second.width, 24);
    EXPECT_EQ(entries[1].second.bitCount, 32);
    // An entry has 14 bytes here and 16 in an .ico file, because a 2-byte resource number stands
    // in place of the 4-byte file position.
    EXPECT_EQ(group.size(), 6u + 14 * 2);

    // Three ways to be wrong: another kind of file, a file cut inside its directory (20 bytes of
    // the 38 that two entries need), and one whose last image lacks its last byte.
    for (const std::string& wrong : {std::string("GIF89a"), file.substr(0, 20), file.substr(0, file.size() - 1)}) {
        EXPECT_FALSE(ReadIconFile(Span(wrong), &images, &error)) << wrong.size();
        EXPECT_FALSE(error.empty());
    }
}

// A 4-bit bitmap with its palette and mask reads as the pixels it shows,
// and its PNG reads back as the same pixels.
TEST(IconPng, BitmapPixelsAndTheirPngAgree) {
    // 8x8, 4 bits: palette colour 1 red, 2 blue; left half red, right blue;
    // the mask hides the top row.
    std::string image(40 + 16 * 4 + 8 * 4 + 8 * 4, '\0');
    Put32At(image, 0, 40);
    Put32At(image, 4, 8);
    // Twice the 8 rows, as the mask counts too. The image is 40 bytes of header, 64 of palette, 32
    // of pixels and 32 of mask.
    Put32At(image, 8, 16);
    Put16At(image, 12, 1);
    Put16At(image, 14, 4);
    image[40 + 4 + 2] = static_cast<char>(0xFF);  // colour 1: B G R 0 = red
    image[40 + 8] = static_cast<char>(0xFF);      // colour 2: blue
    for (int row = 0; row < 8; ++row) {
        // A row is 8 pixels of 4 bits, that is 4 bytes. 0x11 sets two pixels to colour 1, so the
        // first two bytes are x 0 to 3 and the other two x 4 to 7.
        size_t at = 40 + 64 + 4 * row;
        image[at] = image[at + 1] = 0x11;
        image[at + 2] = image[at + 3] = 0x22;
    }
    // The mask begins at 40 + 64 + 32 = 136 with 4 bytes a row. One byte of ones hides all 8
    // pixels of the row.
    image[40 + 64 + 32 + 4 * 7] = static_cast<char>(0xFF);  // bottom-up: the last mask row is the top one
    IconImage icon;
    icon.width = icon.height = 8;
    icon.bitCount = 4;
    icon.data.assign(image.begin(), image.end());
    IconPixels pixels;
    std::string error;
    ASSERT_TRUE(DecodeIconImage(icon, &pixels, &error)) << error;
    ASSERT_EQ(pixels.rgba.size(), 8u * 8 * 4);
    auto at = [&](int x, int y) { return std::vector<uint8_t>(&pixels.rgba[4 * (8 * y + x)], &pixels.rgba[4 * (8 * y + x) + 4]); };
    // The palette's fourth byte is 0, yet the pixel is opaque: in a 4-bit image it is the mask
    // that decides about transparency.
    EXPECT_EQ(at(0, 3), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(at(7, 3), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(at(2, 0)[3], 0) << "masked";

    // Only the data is set, so the width and height must come from the PNG itself.
    IconImage png;
    png.data = EncodePng(pixels);
    IconPixels back;
    ASSERT_TRUE(DecodeIconImage(png, &back, &error)) << error;
    EXPECT_EQ(back.width, 8u);
    // A hidden pixel is compared by its alpha alone, since its colour cannot be seen and need not
    // survive.
    for (size_t i = 0; i < pixels.rgba.size(); i += 4)
        if (pixels.rgba[i + 3]) EXPECT_TRUE(std::equal(&pixels.rgba[i], &pixels.rgba[i + 4], &back.rgba[i])) << i;
        else EXPECT_EQ(back.rgba[i + 3], 0) << i;
    EXPECT_EQ(EncodePng(back), png.data) << "the same pixels, the same bytes";

    // The closing chunk of a PNG takes 12 bytes, so cutting 20 also damages the chunk in front of
    // it.
    png.data.resize(png.data.size() - 20);
    EXPECT_FALSE(DecodeIconImage(png, &back, &error)) << "cut short";
}

// ---------------------------------------------------------------- the tool

// The five texts of a version resource a publisher might give.
std::vector<std::string> FiveVersionTexts() {
    // Shared by the two tests about icons and version texts, so that in both the texts take the
    // same part of the room.
    return {"--product-name", "Vemix Tools Suite", "--product-version", "2.4.1",
            "--company",      "Vemix Software Ltd", "--description",   "Vemix Tools installer",
            "--copyright",    "(c) 2026 Vemix Software Ltd"};
}

// Runs the tool itself with the stub of each build, on a folder with one small file, and judges
// the programs by the tool's messages and by inspect.
class ProgramResources : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(StubOf(GetParam()))) << StubOf(GetParam());
        WriteHostFile(scratch_ / "in" / "a.txt", std::string("some text\r\n"));
    }
    ToolRun Build(const std::string& name, std::vector<std::string> options) {
        // The fixed options go in front and the folder last, so a test passes only the options it
        // is about.
        options.insert(options.begin(), {"--stub", StubOf(GetParam()).string(), "-o", (scratch_ / name).string()});
        options.push_back((scratch_ / "in").string());
        return RunTool(options);
    }
    std::string Inspect(const std::string& name) {
        ToolRun run = RunTool({"inspect", (scratch_ / name).string()});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        return run.out;
    }
    ScratchDir scratch_;
};

TEST_P(ProgramResources, OptionsShowInInspectAndTheChecksumIsRight) {
    // This image stays a bitmap: 40 bytes of header, 256 pixels and 64 of mask are the 360 bytes
    // that inspect shows below.
    WriteHostFile(scratch_ / "app.ico", IconFile({16}, 8));
    ToolRun run = Build(
        "app.exe", {"--admin", "--product-name", "Мои инструменты", "--product-version", "4.5.6", "--company", "Vemix",
                    "--description", "Tools", "--copyright", "© 2026", "--icon", (scratch_ / "app.ico").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string shown = Inspect("app.exe");
    for (const char* line :
         {"manifest:    runs as administrator (requireAdministrator); code page the system's ANSI one\n",
          "version:     file 4.5.6.0, product 4.5.6.0\n", "  ProductName: \"Мои инструменты\"\n",
          "  CompanyName: \"Vemix\"\n", "  LegalCopyright: \"© 2026\"\n", "icon:        16x16, 8 bits, 360 bytes\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << "\nin:\n" << shown;

    // The comma builds the program first, drops the result, and then inspects it. A failed build
    // shows in Inspect, which expects to succeed.
    std::string plain = (Build("plain.exe", {}), Inspect("plain.exe"));
    EXPECT_NE(plain.find("manifest:    runs as the user (asInvoker)"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("version:"), std::string::npos) << plain;
    EXPECT_NE(plain.find("icon:        16x16, PNG, 205 bytes; 32x32, PNG, 333 bytes; 48x48, PNG, 426 bytes\n"), std::string::npos)
        << plain;

    for (const char* name : {"app.exe", "plain.exe"}) {
        Bytes program = ReadHostFile(scratch_ / name);
        PeHeaders headers;
        std::string error;
        ASSERT_TRUE(ReadPeHeaders(std::span(program).first(StubImageSize), &headers, &error)) << error;
        // The field is read byte by byte, lowest first. The top byte is widened before the shift,
        // because as an int it could reach the sign bit.
        uint32_t field = program[headers.checksum] | program[headers.checksum + 1] << 8 |
                         program[headers.checksum + 2] << 16 |
                         static_cast<uint32_t>(program[headers.checksum + 3]) << 24;
        // The sum covers the whole program with its archive, not only the image, so it can be
        // worked out only once everything is written.
        EXPECT_EQ(field, ChecksumOf(program, headers.checksum)) << name;
        // In this field 0 means that no checksum was set.
        EXPECT_NE(field, 0u) << name;
    }
}

// Without the options the image is the stub's, but for the fields and the checksum.
TEST_P(ProgramResources, WithoutOptionsTheStubsResourcesStay) {
    ASSERT_EQ(Build("plain.exe", {}).exitCode, 0);
    Bytes program = ReadHostFile(scratch_ / "plain.exe"), stub = ReadHostFile(StubOf(GetParam()));
    PeHeaders headers;
    std::string error;
    ASSERT_TRUE(ReadPeHeaders(stub, &headers, &error)) << error;
    std::optional<ResourceArea> rsrc = ResourceSection(headers, &error);
    ASSERT_TRUE(rsrc) << error;
    // Compares from the first byte of the resources to the end of the stub. What lies in front is
    // left out, because the filled-in fields and the checksum differ there.
    EXPECT_TRUE(std::equal(stub.begin() + rsrc->rawOffset, stub.end(), program.begin() + rsrc->rawOffset));
}

// The icon's images are PNGs in the program, one a size, in the order
// Windows looks for them, whatever the order and form in the file; the same
// file gives the same program.
TEST_P(ProgramResources, AnIconIsReencodedAsPngOneImageASizeIn32And16And48Order) {
    // The order in the file differs from the order expected in the program, so copying it
    // unchanged would fail.
    std::string file = IconFile({48, 16, 32});
    WriteHostFile(scratch_ / "app.ico", file);
    ToolRun run = Build("app.exe", {"--icon", (scratch_ / "app.ico").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("the icon keeps 32x32, PNG, "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("leaves out"), std::string::npos) << run.err;
    std::string shown = Inspect("app.exe");
    size_t at32 = shown.find("32x32, PNG"), at16 = shown.find("16x16, PNG"), at48 = shown.find("48x48, PNG");
    // Checking one position is enough: if one of the other two were missing, its npos would break
    // a comparison below.
    ASSERT_NE(at48, std::string::npos) << shown;
    EXPECT_LT(at32, at16);
    EXPECT_LT(at16, at48);
    ASSERT_EQ(Build("again.exe", {"--icon", (scratch_ / "app.ico").string()}).exitCode, 0);
    EXPECT_EQ(ReadHostFile(scratch_ / "app.exe"), ReadHostFile(scratch_ / "again.exe"));

    // Two images of one size: the one with more bits a pixel stays.
    std::string eight = IconFile({32}, 8);
    std::vector<IconImage> images;
    std::string error;
    ASSERT_TRUE(ReadIconFile(Span(eight), &images, &error)) << error;
    std::vector<IconImage> all;
    ASSERT_TRUE(ReadIconFile(Span(file), &all, &error)) << error;
    // The 8-bit image goes in front of the 32-bit ones, so a rule that keeps the first image of a
    // size would pick the wrong one.
    all.insert(all.begin(), images.begin(), images.end());
    std::vector<std::string> dropped;
    std::vector<IconImage> fitted = FitIconImages(all, &dropped);
    // Four images of three sizes go in, so one is dropped, and the result begins with 32 pixels.
    ASSERT_EQ(fitted.size(), 3u);
    EXPECT_EQ(fitted[0].width, 32);
    EXPECT_EQ(fitted[0].bitCount, 32);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].rfind("32x32, 8 bits", 0), 0u) << dropped[0];
}

// Images that do not fit are left out, each for itself, and the tool says
// which; an icon of which nothing fits is refused with the room it needs.
TEST_P(ProgramResources, AnIconKeepsWhatFitsAndSaysWhatItLeavesOut) {
    WriteHostFile(scratch_ / "big.ico", NoisyIconFile({48, 16, 32}));
    // The five version texts take part of the room: the 32-pixel image of
    // noise (4 KiB as a PNG) then fits neither stub, the 16-pixel one both.
    std::vector<std::string> options = FiveVersionTexts();
    options.insert(options.end(), {"--icon", (scratch_ / "big.ico").string()});
    ToolRun run = Build("big.exe", options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("the icon keeps 16x16, PNG, "), std::string::npos) << run.err;
    // The position found is where the search for the 48-pixel image starts, so that it must be
    // named among those left out and not among those kept.
    size_t out = run.err.find("leaves out 32x32, PNG, ");
    EXPECT_NE(out, std::string::npos) << run.err;
    EXPECT_NE(run.err.find("48x48, PNG, ", out), std::string::npos) << run.err;
    EXPECT_NE(Inspect("big.exe").find("icon:        16x16, PNG, "), std::string::npos);

    // Noise of 64 x 64 pixels takes about 16 KiB as a PNG, and there is no smaller image to fall
    // back on.
    WriteHostFile(scratch_ / "huge.ico", NoisyIconFile({64}));
    ToolRun refused = Build("huge.exe", {"--icon", (scratch_ / "huge.ico").string()});
    EXPECT_EQ(refused.exitCode, 2);
    // A refusal must leave no program behind, not even an unfinished one.
    EXPECT_FALSE(fs::exists(scratch_ / "huge.exe"));
    EXPECT_NE(refused.err.find("the icon's images take "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("bytes; the image has room for "), std::string::npos) << refused.err;
}

// The sample a publisher might give (docs/sample_icon.ico: 16, 32 and 48
// pixels, 32-bit, 3.2 KB) with the five texts of a version resource: whole,
// in the shipped image as in the 64-bit stub.
TEST_P(ProgramResources, ASampleIconAndFiveVersionTextsFit) {
    std::vector<std::string> options = FiveVersionTexts();
    options.insert(options.end(), {"--icon", (fs::path(SOURCE_DIR) / "docs" / "sample_icon.ico").string()});
    ToolRun run = Build("app.exe", options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("leaves out"), std::string::npos) << run.err;
    // The searches for the other two sizes start here, so all three must be in the list of images
    // kept.
    size_t kept = run.err.find("the icon keeps 32x32, PNG, ");
    ASSERT_NE(kept, std::string::npos) << run.err;
    EXPECT_NE(run.err.find("; 16x16, PNG, ", kept), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("; 48x48, PNG, ", kept), std::string::npos) << run.err;
}

// An icon file of 65535 small images of one size (1 MiB of directory): one
// is kept at once and the tool says so in one short line; entries that all
// name the same bytes are refused before they are copied 65535 times.
TEST_P(ProgramResources, AnIconOfManyImagesGetsAShortNote) {
    // 65535 is the most that the 16-bit count of an icon file can say.
    constexpr size_t Count = 65535, ImageSize = 16;
    // Shared: every entry names the same 4 KiB, 256 MiB in all.
    auto iconFile = [&](bool shared) {
        size_t imageSize = shared ? 4096 : ImageSize;
        std::string file(6 + 16 * Count, '\0');
        Put16At(file, 2, 1);
        Put16At(file, 4, static_cast<uint16_t>(Count));
        for (size_t i = 0; i < Count; ++i) {
            size_t entry = 6 + 16 * i;
            file[entry] = file[entry + 1] = 16;
            Put16At(file, entry + 4, 1);
            Put16At(file, entry + 6, 8);
            Put32At(file, entry + 8, static_cast<uint32_t>(imageSize));
            // The first image begins right behind the directory. Separate images follow each other
            // every 16 bytes; shared ones all point to that first place.
            Put32At(file, entry + 12, static_cast<uint32_t>(6 + 16 * Count + (shared ? 0 : ImageSize * i)));
        }
        return file + std::string(shared ? imageSize : ImageSize * Count, '\x55');
    };
    WriteHostFile(scratch_ / "many.ico", iconFile(false));
    ToolRun run = Build("many.exe", {"--icon", (scratch_ / "many.ico").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err.substr(0, 500);
    EXPECT_NE(run.err.find("the icon keeps 16x16, 8 bits, 16 bytes; leaves out "), std::string::npos)
        << run.err.substr(0, 500);
    // Of 65535 images one is kept and four are named, which leaves 65530 for the count at the end.
    EXPECT_NE(run.err.find("; and " + std::to_string(Count - 1 - 4) + " more\n"), std::string::npos)
        << run.err.substr(0, 500);
    // A line that named every image would run to megabytes.
    EXPECT_LT(run.err.size(), 1000u) << run.err.substr(0, 1000);

    WriteHostFile(scratch_ / "shared.ico", iconFile(true));
    run = Build("shared.exe", {"--icon", (scratch_ / "shared.ico").string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("shared.ico: the icon file's images share their bytes"), std::string::npos) << run.err;
}

// A program whose resources are a shared tree of two million paths: inspect,
// sfxrun and a rebuild each say so in the same words, at once.
TEST_P(ProgramResources, ASharedTreeIsRefusedAlikeByInspectSfxrunAndARebuild) {
    ASSERT_EQ(Build("plain.exe", {}).exitCode, 0);
    Bytes program = ReadHostFile(scratch_ / "plain.exe");
    // Only the image is taken out and changed. The archive behind it stays in the program's bytes.
    std::vector<uint8_t> image(program.begin(), program.begin() + StubImageSize);
    PeHeaders headers;
    std::string error;
    ASSERT_TRUE(ReadPeHeaders(image, &headers, &error)) << error;
    const PeSection& code = CodeSection(headers);
    image = WithResourceSection(image, SharedTreeSection(125, 125, 125, code.rva, std::min<uint32_t>(16384, code.rawSize)));
    // The replacement keeps the image's size, so it fits back in front of the archive without
    // moving it.
    std::copy(image.begin(), image.end(), program.begin());
    WriteHostFile(scratch_ / "bomb.exe", program);
    const std::string refusal =
        "damaged resource directory: its paths share names or data that come to more bytes than the image holds";

    // Run directly and not through the helper, which would demand an exit code of 0.
    ToolRun inspect = RunTool({"inspect", (scratch_ / "bomb.exe").string()});
    EXPECT_NE(inspect.out.find("resources:   unreadable: " + refusal + "\n"), std::string::npos) << inspect.out;

    std::string output;
    int status = Shell(Quoted(SFXRUN_PATH) + " " + Quoted(scratch_ / "bomb.exe"), &output);
    EXPECT_EQ(status, 2) << output;
    EXPECT_NE(output.find("sfxrun: " + (scratch_ / "bomb.exe").string() + ": " + refusal), std::string::npos)
        << output;

    // The damaged program is itself the input here. Its files can still be packed again, so the
    // rebuild succeeds with a warning that the resources are lost, while sfxrun refuses with 2.
    ToolRun rebuild = RunTool({"--stub", StubOf(GetParam()).string(), "-o", (scratch_ / "again.exe").string(),
                               (scratch_ / "bomb.exe").string()});
    EXPECT_EQ(rebuild.exitCode, 0) << rebuild.err;
    EXPECT_NE(rebuild.err.find("bomb.exe: the program's resources are unreadable (" + refusal +
                               "); none of them is kept"),
              std::string::npos)
        << rebuild.err;
}

INSTANTIATE_TEST_SUITE_P(Builds, ProgramResources, ::testing::Values("win32", "win64"),
                         [](const auto& info) { return std::string(info.param); });

TEST(ProgramResourcesRefused, WhatCannotBeMadeIsSaidAndNothingIsLeft) {
    ScratchDir scratch;
    WriteHostFile(scratch / "in" / "a.txt", std::string("x"));
    WriteHostFile(scratch / "not.ico", std::string("GIF89a........"));
    // The fake stub is no Windows executable, which the first case needs; the others need a real
    // one to get as far as their own error.
    fs::path fake = WriteFakeStub(scratch.path()), real = StubOf("win32");
    struct Case {
        fs::path stub;
        std::vector<std::string> options;
        const char* message;
    };
    // The sizes in the last message count the whole entry in UTF-16. For --description: 6 bytes of
    // header and 32 for the name FileDescription with its end, padded to 40, then 3001 x 2 = 6002,
    // padded to 6044 in all. For --company: 6 + 24, padded to 32, then 602, padded to 636. The
    // larger is named first.
    const Case cases[] = {
        {fake, {"--admin"}, "the program's resources: not a Windows executable"},
        {real, {"--icon", (scratch / "not.ico").string()}, "not an icon file"},
        {real, {"--icon", (scratch / "missing.ico").string()}, "cannot read"},
        {real, {"--file-version", "1.2.3.4.5"}, "--file-version takes up to four numbers"},
        {real, {"--product-version", "beta"}, "the product version 'beta' begins with no version number"},
        // Texts too long for the room: the message names the options that take it.
        {real, {"--company", std::string(300, 'c'), "--description", std::string(3000, 'd')},
         "too many): shorten the version texts, of which --description takes 6044 bytes, --company takes 636 bytes"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--stub", c.stub.string(), "-o", (scratch / "out.exe").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back((scratch / "in").string());
        ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // All cases write to the same path, so a file left by one of them would make the later
        // ones fail as well.
        EXPECT_FALSE(fs::exists(scratch / "out.exe")) << c.message;
    }
}

}  // namespace
