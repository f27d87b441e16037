// Compression on many threads: the program's bytes do not depend on the
// number of jobs, large files cut into pieces still make one Deflate stream
// (nearly as small as one pass would make it), and a file that changes
// between listing and packing is caught.
#include <gtest/gtest.h>

#include "common/stub_image.h"
#include "common/text/code_page.h"
#include "common/zip/zip_reader.h"
#include "sfxbuild/packing/file_pieces.h"
#include "sfxbuild/packing/folder_zip.h"
#include "sfxbuild_fixture.h"
#include "test_data.h"

using namespace sfxtools;

namespace {

// Small files around the cut, large ones of several pieces, compressible and
// not (the latter stored after its pieces were deflated for nothing).
std::map<std::string, std::string> PieceTree() {
    std::map<std::string, std::string> files = {
        {"empty", ""},
        {"exactly-one-piece.txt", TextOf(TextBytes(PieceSize, 1))},
        {"one-byte-more.txt", TextOf(TextBytes(PieceSize + 1, 2))},
        {"large/prose.txt", TextOf(TextBytes(2 * PieceSize + 12345, 3))},
        {"large/code.bin", TextOf(BinaryBytes(PieceSize + 7, 4))},
        {"large/noise.bin", TextOf(RandomBytes(2 * PieceSize + 99, 5))},
        {"small/noise.bin", TextOf(RandomBytes(5000, 6))},
    };
    for (int i = 0; i < 400; ++i)
        files["small/f" + std::to_string(i % 7) + "/" + std::to_string(i) + ".txt"] =
            TextOf(TextBytes(static_cast<size_t>(i * 37 % 3000), static_cast<unsigned>(i)));
    return files;
}

class SfxbuildPipeline : public ::testing::Test {
protected:
    void SetUp() override {
        stub_ = WriteFakeStub(scratch_.path());
        files_ = PieceTree();
        for (const auto& [name, bytes] : files_) WriteHostFile(scratch_ / "tree" / name, bytes);
        fs::create_directories(scratch_ / "tree" / "void");
    }
    std::string Build(const std::string& name, std::vector<std::string> options) {
        fs::path program = scratch_ / name;
        std::vector<std::string> args = {"--stub", stub_.string(), "-q", "-f", "-o", program.string()};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back((scratch_ / "tree").string());
        ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return fs::exists(program) ? ReadHostText(program) : "";
    }

    ScratchDir scratch_;
    fs::path stub_;
    std::map<std::string, std::string> files_;
};

TEST_F(SfxbuildPipeline, SameBytesForAnyNumberOfJobs) {
    for (const char* level : {"0", "6", "9"}) {
        SCOPED_TRACE(std::string("--level ") + level);
        std::string one = Build("one.exe", {"--level", level, "--jobs", "1"});
        std::string four = Build("four.exe", {"--level", level, "--jobs", "4"});
        ASSERT_FALSE(one.empty());
        EXPECT_TRUE(one == four) << "--jobs 1 and --jobs 4 differ";
        if (level == std::string("6")) EXPECT_TRUE(one == Build("all.exe", {})) << "--jobs 1 and the default differ";

        // Every entry inflates (zlib as the oracle) to the file it came from.
        std::string archive = one.substr(StubImageSize);
        ByteSpan bytes{reinterpret_cast<const uint8_t*>(archive.data()), archive.size()};
        ZipArchive zip;
        std::string error;
        ASSERT_TRUE(ReadZip(bytes, &zip, &error)) << error;
        ASSERT_EQ(zip.entries.size(), files_.size() + 1);  // and the empty folder
        for (const CentralEntry& e : zip.entries) {
            if (e.name == "void/") continue;
            const std::string& original = files_.at(e.name);
            std::string data = archive.substr(e.local->dataPosition, e.compressedSize);
            std::string unpacked = data;
            if (e.method == 8) {
                std::optional<Bytes> inflated = ZlibInflate(bytes.data() + e.local->dataPosition, e.compressedSize);
                ASSERT_TRUE(inflated) << e.name << ": zlib refuses the stream";
                unpacked = TextOf(*inflated);
            }
            EXPECT_TRUE(unpacked == original) << e.name;
            EXPECT_EQ(e.crc32, Crc32Of(original)) << e.name;
            // Deflate where one pass of zlib shrinks the file, stored elsewhere.
            int zlibLevel = std::stoi(level);
            bool shrinks = zlibLevel > 0 && !original.empty() &&
                           RawDeflate(BytesOf(original), zlibLevel, 0, 15, 9).size() < original.size();
            EXPECT_EQ(e.method, shrinks ? 8 : 0) << e.name;
        }
    }
}

// The pieces of a large file, each primed with the 32 KiB before it, cost
// next to nothing against one Deflate pass over the whole file.
TEST_F(SfxbuildPipeline, PiecesJoinIntoOneSmallStream) {
    std::string program = Build("nine.exe", {"--level", "9", "--jobs", "3"});
    std::string archive = program.substr(StubImageSize);
    ZipArchive zip;
    std::string error;
    ASSERT_TRUE(ReadZip({reinterpret_cast<const uint8_t*>(archive.data()), archive.size()}, &zip, &error)) << error;
    for (const char* name : {"large/prose.txt", "large/code.bin"}) {
        auto entry = std::find_if(zip.entries.begin(), zip.entries.end(),
                                  [&](const CentralEntry& e) { return e.name == name; });
        ASSERT_NE(entry, zip.entries.end());
        Bytes original = BytesOf(files_.at(name));
        size_t onePass = RawDeflate(original, 9, 0, 15, 9).size();
        EXPECT_LE(entry->compressedSize, onePass + onePass / 500) << name << ": one pass gives " << onePass;
    }
}

// Listed at one size, packed at another: refused, with either number of jobs,
// for a file of one piece and one of several.
TEST_F(SfxbuildPipeline, FilesChangedAfterListingAreRefused) {
    const struct {
        const char* name;
        size_t newSize;
    } cases[] = {
        {"small/f0/7.txt", 10},                       // shorter, one piece
        {"exactly-one-piece.txt", PieceSize + 1},     // longer, one piece
        {"large/prose.txt", PieceSize + 10},          // shorter, several pieces
        {"large/code.bin", 2 * PieceSize},            // longer, several pieces
    };
    const CodePage& page = *FindCodePage(1252);
    for (const auto& c : cases)
        for (unsigned jobs : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(jobs) + " jobs");
            FolderListing listing = ListFolder(scratch_ / "tree", page, false);
            ASSERT_TRUE(listing.problems.empty());
            fs::path changed = scratch_ / "tree" / c.name;
            std::string before = ReadHostText(changed);
            WriteHostFile(changed, TextOf(TextBytes(c.newSize, 9)));
            ProgramFile file;
            std::string error;
            ASSERT_TRUE(file.Open((scratch_ / "changed.exe").string(), true, &error)) << error;
            std::ostringstream err;
            ProgressMeter meter(err, ProgressStyle::Log, listing.files.size(), 0);
            EXPECT_FALSE(WriteFolderArchive(listing, 6, jobs, 1u << 31, file, meter, &error));
            EXPECT_EQ(error, std::string("'") + c.name + "' changed while it was being read");
            EXPECT_EQ(err.str().find("packed"), std::string::npos) << "a failed build says nothing was packed";
            WriteHostFile(changed, before);
        }
}


// Rewritten between the reads of two of its pieces, at the same size: the
// later piece was deflated with a dictionary the earlier one does not hold,
// and would decode to other bytes. Refused where the pieces join, as a file
// that changed, not later as a program that fails its own check. (One job:
// the meter's clock, asked after each piece, rewrites the file in between.)
TEST_F(SfxbuildPipeline, AFileRewrittenBetweenItsPiecesIsRefused) {
    const std::string before = TextOf(TextBytes(3 * PieceSize, 11));
    const struct {
        const char* name;
        std::string after;  // nothing: left as it is
        bool refused;
    } cases[] = {
        {"as it is", before, false},
        {"rewritten whole", TextOf(TextBytes(3 * PieceSize, 12)), true},
        {"one byte before the cut", std::string(before).replace(PieceSize - 1, 1, "#"), true},
    };
    const CodePage& page = *FindCodePage(1252);
    for (const auto& c : cases)
        for (int level : {0, 6}) {
            SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
            fs::path tree = scratch_ / "rewritten", big = tree / "big.txt";
            WriteHostFile(big, before);
            FolderListing listing = ListFolder(tree, page, false);
            ASSERT_TRUE(listing.problems.empty());
            int asked = 0;
            std::ostringstream err;
            ProgressMeter meter(err, ProgressStyle::Log, listing.files.size(), 0, [&] {
                if (++asked == 2) WriteHostFile(big, c.after);  // after the first piece, before the second
                return 0.0;
            });
            ProgramFile file;
            std::string error;
            ASSERT_TRUE(file.Open((scratch_ / "rewritten.exe").string(), true, &error)) << error;
            EXPECT_EQ(WriteFolderArchive(listing, level, 1, 1u << 31, file, meter, &error), !c.refused) << error;
            if (c.refused) EXPECT_EQ(error, "'big.txt' changed while it was being read");
            EXPECT_GE(asked, 2) << "the meter was asked after the first piece";
        }
}

}  // namespace
