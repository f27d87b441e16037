// The program's one pass from start to end, and the state it owns.
#pragma once
#include "platform/win.h"
#include "runtime/text.h"

// Destination folder: at most 255 characters and a NUL. One spare byte lets
// AppendBackslash end a full 255-character text with '\'.
constexpr u32 DestDirSize = 256;
extern char DestDir[DestDirSize + 1];

extern u32 StubFileSize;     // length of the program's own file (programs of 4 GiB or more are refused)
extern bool UserCancelled;   // the dialog was left with Cancel
extern Text ResultMessage;   // shown after the dialog; empty means none
extern Text FinalDir;        // DestDir as the dialog left it
extern Text TempDir;         // setup mode: the claimed c:\TempN
extern DWORD ExitStatus;     // the process exit code as the run has decided it so far
// Every global above, for code that must reset them all (the tests walk it).
#define PROGRAM_FLOW_GLOBALS(X) \
    X(DestDir) X(StubFileSize) X(UserCancelled) X(ResultMessage) X(FinalDir) X(TempDir) X(ExitStatus)

// Room for the program's own path as GetModuleFileNameA reports it.
constexpr u32 ModulePathSize = 1024;

constexpr i32 TempFolderLimit = 1000;  // c:\Temp0 .. c:\Temp1000

// The whole program; returns the process exit code (ExitStatus).
u32 RunProgram();
