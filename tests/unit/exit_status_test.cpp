// The process exit status, for the script or deployment tool that starts the
// program: 0 only for an extraction that was checked whole (or, in setup
// mode, the setup program's own status once it has run), ERROR_CANCELLED for
// a cancel, a failure for everything else, the ends through ExitProcess
// included.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "case_table.h"
#include "format/exit_status.h"
#include "runtime/fatal.h"
#include "sandbox.h"
#include "startup/program_flow.h"
#include "ui/resources/control_ids.h"
#include "zip_fixtures.h"

namespace {

using fakewin::Fault;
using fakewin::UserAction;

struct ExitCase {
    const char* why;
    const char* runField;
    std::vector<HandEntry> entries;  // empty: nothing behind the stub
    std::function<void()> arrange;   // faults, the user's script, the setup program
    DWORD status;
};
using ExitStatusTest = CaseTest<Sandbox, ExitCase>;

const Bytes Text = BytesOf("some text");

HandEntry Entry(const std::string& name) { return {.name = name, .data = Text}; }
HandEntry WithCrc(HandEntry e, uint32_t crc) {
    e.crc = crc;
    return e;
}
HandEntry WithMethod(HandEntry e, uint16_t method) {
    e.method = method;
    return e;
}

// Runs the program in a child, so that an end through ExitProcess ends only
// it; the status comes back whole through a pipe (a wait status keeps 8 bits).
DWORD StatusOfRun() {
    int fds[2];
    if (pipe(fds) != 0) return 0xDEAD;
    pid_t child = fork();
    if (child == 0) {
        static int out;
        out = fds[1];
        auto report = [](DWORD status) {
            (void)!write(out, &status, sizeof status);
            _exit(0);
        };
        fakewin::OnExit([report](unsigned code) { report(code); });
        report(RunProgram());
    }
    close(fds[1]);
    DWORD status = 0xDEAD;
    if (read(fds[0], &status, sizeof status) != sizeof status) status = 0xDEAD;
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return status;
}

TEST_P(ExitStatusTest, TheStatusSaysHowTheRunEnded) {
    const ExitCase& c = GetParam();
    WriteProgram("c:\\pack.exe", c.entries.empty() ? Bytes{} : HandArchive(c.entries));
    SetConfigFields(c.runField);
    if (c.arrange) c.arrange();
    EXPECT_EQ(StatusOfRun(), c.status);
}

void Cancel() { fakewin::Script({UserAction::Close}); }
// Drain 1 is Start's own; drain 2 the pump of the first entry.
void CancelAtFirstEntry() { fakewin::Script({UserAction::Press, IDC_CANCEL, "", 2}); }
void SetupEndsWith(DWORD code) { fakewin::SetProgram({.waits = 1, .exitCode = code}); }

const ExitCase Cases[] = {
    {"normal mode, every entry passes", "%c:\\out", {Entry("a.txt"), Entry("b/c.txt")}, nullptr, ExitCompleted},
    {"CRC validation failed", "%c:\\out", {Entry("a.txt"), WithCrc(Entry("b.txt"), 1)}, nullptr, ExitFailed},
    {"unsupported method", "%c:\\out", {WithMethod(Entry("a.txt"), 6)}, nullptr, ExitFailed},
    {"Cannot Write, Disk Full", "%c:\\out", {Entry("a.txt")},
     [] { fakewin::InjectFault({Fault::CreateFile, "a.txt", 0, -1}); }, ExitFailed},
    {"Cannot create directory ends the process", "%c:\\out", {Entry("sub/a.txt")},
     [] { fakewin::InjectFault({Fault::CreateDirectory}); }, ExitFailed},
    {"Error Changing Dir", "%c:\\o,ut", {Entry("a.txt")}, nullptr, ExitFailed},
    {"no archive behind the stub", "%c:\\out", {}, nullptr, ExitFailed},
    {"own file cannot be opened", "%c:\\out", {Entry("a.txt")},
     [] { fakewin::SetModulePath("c:\\gone\\pack.exe"); }, ExitFailed},
    {"out of memory ends with the run time's code", "%c:\\out", {Entry("a.txt")},
     [] { fakewin::InjectFault({Fault::HeapAlloc}); }, RuntimeErrorOutOfMemory},
    {"cancel before Start", "%c:\\out", {Entry("a.txt")}, Cancel, ExitCancelled},
    {"cancel during the extraction", "%c:\\out", {Entry("a.txt"), Entry("b.txt")}, CancelAtFirstEntry, ExitCancelled},
    {"setup program ends with 0", "@@Install.exe", {Entry("Install.exe")}, [] { SetupEndsWith(0); }, 0},
    {"setup program ends with 7", "@@Install.exe", {Entry("Install.exe")}, [] { SetupEndsWith(7); }, 7},
    {"setup program missing", "@@Install.exe", {Entry("other.exe")}, [] { SetupEndsWith(0); }, ExitFailed},
    {"setup program the shell cannot start", "@@Install.exe", {Entry("Install.exe")},
     [] { fakewin::SetProgram({.failToStart = true}); }, ExitFailed},
    {"setup extraction failed: nothing run", "@@Install.exe", {WithCrc(Entry("Install.exe"), 1)},
     [] { SetupEndsWith(0); }, ExitFailed},
    {"setup cancelled", "@@Install.exe", {Entry("Install.exe")}, Cancel, ExitCancelled},
    {"setup program ran, temporary folder stays: its status stands", "@@Install.exe", {Entry("Install.exe")},
     [] {
         SetupEndsWith(0);
         fakewin::FailDeletes(1000);
     },
     0},
};
INSTANTIATE_TEST_SUITE_P(Ends, ExitStatusTest, ::testing::ValuesIn(Cases), ByWhy());

}  // namespace
