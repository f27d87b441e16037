#include "startup/run_field.h"

#include "format/run_field_format.h"
#include "platform/win.h"
#include "startup/path_text.h"
#include "startup/program_flow.h"

bool SetupMode;
bool ShowReadme;

// The default destination when the field names none, or when the program's
// own folder is too long for DestDir.
static const char DefaultDestination[] = "c:\\temp";

// Room for an expanded destination: DestDir and one character of up to four
// bytes (UTF-8) beyond it.
constexpr u32 ExpandRoom = DestDirSize + 4;

bool ParseRunField() {
    RunSettings run = ReadRunField(RunField);
    if (run.Mode == RunMode::Setup) {
        SetupMode = true;
        return true;
    }
    ShowReadme = run.Readme;
    Text destination = TextOfC(DefaultDestination);
    if (run.Mode == RunMode::Folder) {
        destination = TextFromBuffer(run.Text, static_cast<u16>(run.TextLength));
        // %NAME% of a defined variable becomes its value, so the dialog shows
        // (and the user may edit) the real folder; an undefined one stays as
        // written. An expansion too long for DestDir, or failed (a size of
        // 0), gives way to the text as written, never cut. Windows counts the
        // size in characters, not bytes: in a UTF-8 program an expansion may
        // fit by its count and still be cut to the buffer, after its last
        // whole character and without a NUL. So the bytes are measured, in a
        // buffer with room for a whole character more than DestDir: a cut
        // text always runs past what DestDir takes.
        char expanded[ExpandRoom + 1];
        expanded[ExpandRoom] = 0;
        if (ExpandEnvironmentStringsA(destination.Chars, expanded, ExpandRoom) - 1 < ExpandRoom &&
            CTextLength(expanded) < DestDirSize)
            destination = TextFromCText(expanded);
    } else if (run.Mode == RunMode::ProgramFolder) {
        char modulePath[ModulePathSize];
        GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
        modulePath[ModulePathSize - 1] = 0;
        Text folder = FolderOfPath(TextFromCText(modulePath));
        // Never cut a folder name: the dialog must show where files go.
        if (TextFits(folder, DestDirSize)) destination = folder;
    }
    TextToBuffer(destination, DestDir, DestDirSize);
    return false;
}
