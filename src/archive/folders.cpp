#include "archive/folders.h"

#include "format/entry_names.h"
#include "format/entry_verdict.h"
#include "format/exit_status.h"
#include "platform/win.h"
#include "startup/path_text.h"

// Length of the folder part of `path`. Kept out of MakeFolder so the text that
// FolderOfPath builds does not stay on the stack of every recursion level.
static __attribute__((noinline)) u16 ParentLength(const Text& path) { return FolderOfPath(path).Length; }

// Creates the folder `path` and every missing folder above it, outermost
// first. Works on the one text in place: each level cuts it to its parent for
// the call below and restores it afterwards, so a level costs a few bytes of
// stack however long the path. Ends the process when a folder cannot be made.
static void MakeFolder(Text& path) {
    if (TextEndsWith(path, '\\')) TextDropLast(path);
    if (path.Length < 3 || PathExists(path.Chars)) return;
    u16 whole = path.Length;
    u16 parent = ParentLength(path);
    if (parent > 0 && parent < whole) {  // "c:x" is its own folder; nothing above it to make
        // The level below writes at most its own end and the last character
        // before it (a trailing '\' it drops); both are put back.
        char cut = path.Chars[parent];
        char last = path.Chars[parent - 1];
        path.Length = parent;
        path.Chars[parent] = 0;
        MakeFolder(path);
        path.Chars[parent - 1] = last;
        path.Chars[parent] = cut;
        path.Length = whole;
    }
    // A folder that exists once the call has failed was named another way
    // ("dir\.", or made meanwhile): that is no failure.
    if (!CreateDirectoryA(path.Chars, nullptr) && !PathExists(path.Chars)) {
        MessageBoxA(nullptr, FolderNotMadeText, "Error...", MB_OK);
        ExitProcess(ExitFailed);
    }
}

bool CreateFolders(const Text& path) {
    if (path.Length < 3 || path.Chars[1] != ':') return false;
    char root[4] = {path.Chars[0], path.Chars[1], path.Chars[2], 0};
    if (!PathExists(root) || RefusedFolderChar(path.Chars, path.Length)) return false;
    Text work = path;
    MakeFolder(work);
    return true;
}
