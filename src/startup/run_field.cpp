#include "startup/run_field.h"

#include "platform/win.h"
#include "startup/path_text.h"
#include "startup/program_flow.h"

bool SetupMode;
bool ShowReadme;

// The default destination when the field names none, or when the program's
// own folder is too long for DestDir.
static const char DefaultDestination[] = "c:\\temp";

bool ParseRunField() {
    if (RunField[0] == '@' && RunField[1] == '@') {
        SetupMode = true;
        return true;
    }
    Text destination;
    if (RunField[0] == '%')
        destination = TextFromBuffer(RunField + 2, RunFieldSize - 2);
    else
        destination = TextOfC(DefaultDestination);
    ShowReadme = RunField[1] == '$';
    destination = TrimTrailingBlanks(destination);
    if (destination.Length == 0) {
        char modulePath[ModulePathSize];
        GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
        modulePath[ModulePathSize - 1] = 0;
        destination = FolderOfPath(TextFromCText(modulePath));
        // Never cut a folder name: the dialog must show where files go.
        if (!TextFits(destination, DestDirSize)) destination = TextOfC(DefaultDestination);
    }
    TextToBuffer(destination, DestDir, DestDirSize);
    return false;
}
