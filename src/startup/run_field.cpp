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

bool ParseRunField() {
    RunSettings run = ReadRunField(RunField);
    if (run.Mode == RunMode::Setup) {
        SetupMode = true;
        return true;
    }
    ShowReadme = run.Readme;
    Text destination;
    if (run.Mode == RunMode::Folder)
        destination = TextFromBuffer(run.Text, static_cast<u16>(run.TextLength));
    else
        destination = TextOfC(DefaultDestination);
    if (run.Mode == RunMode::ProgramFolder) {
        char modulePath[ModulePathSize];
        GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
        modulePath[ModulePathSize - 1] = 0;
        destination = FolderOfPath(TextFromCText(modulePath));
        // Never cut a folder name: the dialog must show where files go.
        if (!TextFits(destination, DestDirSize)) destination = TextOfC(DefaultDestination);
    }
    // A folder from the field: %NAME% of a defined variable becomes its value,
    // so the dialog shows (and the user may edit) the real folder; an
    // undefined one stays as written. The size comes with its NUL (0 on
    // failure); an expansion too long for DestDir gives way to the text as
    // written, never cut.
    if (run.Mode != RunMode::Folder ||
        ExpandEnvironmentStringsA(destination.Chars, DestDir, DestDirSize) - 1 >= DestDirSize)
        TextToBuffer(destination, DestDir, DestDirSize);
    return false;
}
