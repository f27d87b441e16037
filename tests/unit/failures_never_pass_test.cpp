// No failure passes: a header read short, a write that falls short or fails,
// a close that fails. One case each through the layer's fault hooks, and a
// sweep of every fault kind at every call index, once and for ever, over a
// few small archives: a run that ends "passed" must have left every file
// exactly right.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archive/extract.h"
#include "case_table.h"
#include "extraction_fixture.h"
#include "stub_state.h"
#include "format/entry_verdict.h"
#include "startup/program_flow.h"
#include "ui/about.h"
#include "ui/main_dialog.h"
#include "zlib_oracle.h"

namespace {

using Entries = std::vector<HandEntry>;
using fakewin::Fault;

HandEntry Stored(const std::string& name, const Bytes& data) { return HandEntry{name, data}; }

HandEntry Deflated(const std::string& name, const Bytes& data) {
    HandEntry e{name, data};
    e.method = 8;
    return e;
}

// Sizes and CRC left to a signed descriptor, as a writer on a pipe leaves them.
HandEntry Streamed(HandEntry e) {
    e.flags = 8;
    e.crc = e.compressedSize = e.size = 0;
    e.descriptor = HandEntry::Descriptor::Signed;
    return e;
}

// --- A header read short ----------------------------------------------------------

// The second header's read brings its signature and less than the rest:
// never a header with the first one's fields.
struct CutHeader {
    const char* why;
    uint32_t arrives;  // bytes the read brings (0: the file ends after `arrives` = 10 of them)
    bool fileEnds;
};
using CutHeaderTest = CaseTest<ExtractionTest, CutHeader>;

TEST_P(CutHeaderTest, HeaderReadShortIsADamagedArchive) {
    const CutHeader& c = GetParam();
    // The first entry's name is one byte, like a stale length would be.
    const Bytes whole = HandArchive({Stored("1", {'1'}), Stored("readme.txt", {'2'})}, true);
    const size_t second = 30 + 1 + 1;
    OpenProgram(c.fileEnds ? Bytes(whole.begin(), whole.begin() + second + c.arrives) : whole);
    // Reads: first header, its name, its data, then the second header.
    if (!c.fileEnds) fakewin::InjectFault({Fault::ShortRead, "pack.exe", 3, 1, c.arrives});
    RunDialog(GetModuleHandleA(nullptr), "MainDialog", nullptr, MainDialogProc);
    CloseProgram();
    EXPECT_EQ(DriveContents(), (std::vector<std::string>{"out/", "out/1"}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{std::string("Archive error..|") + CutHeaderText});
    EXPECT_EQ(Result(), "");
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutHeaderTest,
                         ::testing::Values(CutHeader{"only the signature arrives", 4, false},
                                           CutHeader{"all but the extra field length arrives", 28, false},
                                           CutHeader{"the file ends inside the header", 10, true}),
                         ByWhy());

// --- Writes that fall short ---------------------------------------------------------

// The header states the size and CRC of exactly the bytes that reach the
// file: only the write's own count shows that the entry was not written.
struct ShortWrite {
    const char* why;
    uint16_t method;
    Fault fault;
    uint32_t kept;  // bytes that reach the file
};
using ShortWriteTest = CaseTest<ExtractionTest, ShortWrite>;

TEST_P(ShortWriteTest, WriteThatFallsShortFailsTheEntryWhateverItsCrc) {
    const ShortWrite& c = GetParam();
    const Bytes data = TextBytes(260, 7);
    HandEntry liar{"liar.txt", data};
    liar.method = c.method;
    Bytes kept(data.begin(), data.begin() + c.kept);
    liar.size = c.kept;
    liar.crc = Crc32Of(kept);
    fakewin::InjectFault({c.fault, "liar.txt", 0, 1, 260 - c.kept});
    Extract(HandArchive({liar, Stored("after.txt", {'a'})}));
    EXPECT_EQ(Out(), (Tree{{"after.txt", {'a'}}, {"liar.txt", kept}}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Result(), ResultFailedText);
}

INSTANTIATE_TEST_SUITE_P(Writes, ShortWriteTest,
                         ::testing::Values(ShortWrite{"stored copy short by 160", 0, Fault::ShortWrite, 100},
                                           ShortWrite{"window flush short by 160", 8, Fault::ShortWrite, 100},
                                           ShortWrite{"stored copy fails", 0, Fault::FailedWrite, 0},
                                           ShortWrite{"window flush fails", 8, Fault::FailedWrite, 0}),
                         ByWhy());

// --- The sweep -----------------------------------------------------------------------

struct SweepArchive {
    const char* why;
    Entries entries;
    bool bare;      // no central directory
    Tree expected;  // what a run that passes must leave in c:\out
};

// How one faulted run in a child process ended.
enum SweepOutcome { Failed = 0, PassedRight = 1, PassedWrong = 2, NotFired = 3, Crashed = 4 };

struct FaultKind {
    const char* name;
    Fault kind;
    uint32_t amount;
};
constexpr FaultKind FaultKinds[] = {
    {"CreateFile", Fault::CreateFile, 1},      {"CloseHandle", Fault::CloseHandle, 1},
    {"CreateDirectory", Fault::CreateDirectory, 1}, {"ShortWrite", Fault::ShortWrite, 1},
    {"FailedWrite", Fault::FailedWrite, 1},    {"ShortRead of 1", Fault::ShortRead, 1},
    {"ShortRead of 4", Fault::ShortRead, 4},   {"ShortRead of 28", Fault::ShortRead, 28},
    {"HeapAlloc", Fault::HeapAlloc, 1},
};

class FaultSweep : public CaseTest<ExtractionTest, SweepArchive> {
protected:
    // Runs the extraction in a child, so that a fault that ends the process
    // (a folder that cannot be made, memory that runs out) ends only it.
    SweepOutcome RunFaulted(const fakewin::FaultRule& rule) {
        const SweepArchive& a = GetParam();
        pid_t child = fork();
        if (child == 0) {
            // A fresh start, as each test's own: nothing of the run before it shows.
            fakewin::Reset();
            fakewin::MapDrive('C', root_.string());
            ResetStubGlobals();
            fakewin::InjectFault(rule);
            fakewin::OnExit([](unsigned) { _exit(fakewin::FaultsTaken() > 0 ? Failed : NotFired); });
            Extract(HandArchive(a.entries, a.bare));
            SweepOutcome outcome =
                Result() != ResultPassedText ? Failed : Out() == Sorted(a.expected) ? PassedRight : PassedWrong;
            _exit(fakewin::FaultsTaken() == 0 ? NotFired : outcome);
        }
        int status = 0;
        waitpid(child, &status, 0);
        fs::remove_all(Host("c:\\out"));
        return WIFEXITED(status) ? static_cast<SweepOutcome>(WEXITSTATUS(status)) : Crashed;
    }
};

TEST_P(FaultSweep, NoFaultedRunPassesUnlessEveryFileIsRight) {
    const SweepArchive& a = GetParam();
    Extract(HandArchive(a.entries, a.bare));
    ASSERT_EQ(Result(), ResultPassedText) << "without a fault the archive passes";
    ASSERT_EQ(Out(), Sorted(a.expected));
    fs::remove_all(Host("c:\\out"));
    for (const FaultKind& kind : FaultKinds) {
        // The calls a run makes: where the fault "once" no longer finds one.
        // A fault "for ever" starts at each of them (not at the calls that
        // its own short reads add, which would make the sweep quadratic).
        int calls = 1000;
        for (int times : {1, -1}) {
            int fired = 0;
            for (int skip = 0; skip < calls; ++skip) {
                SweepOutcome outcome = RunFaulted({kind.kind, "", skip, times, kind.amount});
                if (outcome == NotFired) {
                    calls = skip;
                    break;
                }
                ++fired;
                EXPECT_NE(outcome, PassedWrong) << kind.name << " at call " << skip << (times < 0 ? " for ever" : " once")
                                                << ": the run passed with files that are not right";
                EXPECT_NE(outcome, Crashed) << kind.name << " at call " << skip << (times < 0 ? " for ever" : " once");
                ASSERT_LT(skip, 999) << kind.name << ": the fault never stops finding calls";
            }
            EXPECT_GT(fired, 0) << kind.name << ": no call to fault";
        }
    }
}

std::vector<SweepArchive> SweepArchives() {
    const Bytes text = TextBytes(3000, 21), noise = RandomBytes(700, 22), small = TextBytes(40, 23);
    return {
        {"stored", {Stored("a.bin", noise), Stored("b.txt", small)}, false, {{"a.bin", noise}, {"b.txt", small}}},
        {"deflate", {Deflated("a.txt", text), Deflated("b.txt", small)}, false, {{"a.txt", text}, {"b.txt", small}}},
        {"nested folders",
         {Stored("top/", {}), Deflated("top/mid/deep.txt", text), Stored("top/side.bin", noise)},
         false,
         {{"top/", {}}, {"top/mid/", {}}, {"top/mid/deep.txt", text}, {"top/side.bin", noise}}},
        {"streamed, with a central directory",
         {Streamed(Deflated("s.txt", text)), Streamed(Stored("t.bin", noise))},
         false,
         {{"s.txt", text}, {"t.bin", noise}}},
        {"streamed, no central directory", {Streamed(Deflated("s.txt", text)), Streamed(Deflated("u.txt", small))}, true,
         {{"s.txt", text}, {"u.txt", small}}},
    };
}
INSTANTIATE_TEST_SUITE_P(Archives, FaultSweep, ::testing::ValuesIn(SweepArchives()), ByWhy());

}  // namespace
