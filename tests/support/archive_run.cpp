/*
 * Lays a zero-filled image of StubImageSize bytes with the archive behind it into one file, then
 * drives the real dialog procedure over it. The fake layer is reset first, so the exit hook, drive
 * mapping and faults must be installed after that. An ending process surfaces as an exception,
 * which unwinds to the cleanup at the end.
 */
#include "archive_run.h"

#include <cstring>
#include <fstream>

#include "archive/archive_input.h"
#include "format/program_layout.h"
#include "stub_state.h"
#include "startup/program_flow.h"
#include "ui/about.h"
#include "ui/main_dialog.h"

namespace fs = std::filesystem;

namespace {

struct ProcessEnded {};

}  // namespace

ArchiveRun RunArchiveProgram(const fs::path& root, const uint8_t* archive, size_t size,
                             const std::vector<fakewin::FaultRule>& faults) {
    fs::remove_all(root);
    fs::create_directories(root / "out");
    {
        std::ofstream program(root / "pack.exe", std::ios::binary);
        std::vector<char> image(StubImageSize, 0);
        program.write(image.data(), static_cast<std::streamsize>(image.size()));
        program.write(reinterpret_cast<const char*>(archive), static_cast<std::streamsize>(size));
    }
    StartStubProcess();
    fakewin::OnExit([](unsigned) { throw ProcessEnded{}; });
    fakewin::MapDrive('C', root.string());
    for (const fakewin::FaultRule& fault : faults) fakewin::InjectFault(fault);
    std::strcpy(DestDir, "c:\\out");
    ArchiveRun run;
    // A failed open returns early with ended false and an empty result.
    if (!OpenArchiveFile("c:\\pack.exe", StubImageSize)) return run;
    StartCrcTable();
    try {
        RunDialog(GetModuleHandleA(nullptr), "MainDialog", nullptr, MainDialogProc);
    } catch (const ProcessEnded&) {
        run.ended = true;
    }
    CloseArchiveFile();
    EndCrcTable();
    if (!run.ended) run.result = ResultMessage.Chars;
    return run;
}
