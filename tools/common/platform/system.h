// What sfxbuild asks of the operating system beyond standard C++: files by
// handle, memory mapping, the program's own folder and the command line.
// One implementation per system (system_posix.cpp, system_windows.cpp);
// everything else in the tool is the same on both.
// Paths are std::filesystem paths; texts are UTF-8 on both systems.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sfxtools::platform {

using FileHandle = intptr_t;
constexpr FileHandle NoFile = -1;

struct FileFacts {
    uint64_t size = 0;
    int64_t modified = 0;  // seconds since 1970, UTC
    bool readOnly = false;
};

// The time and permissions of a folder (size 0).
bool FolderFacts(const std::filesystem::path& path, FileFacts* facts);
// Reading an input file.
FileHandle OpenForReading(const std::filesystem::path& path, FileFacts* facts);
// Bytes read, 0 at the end, -1 on an error.
int64_t ReadSome(FileHandle file, void* buffer, size_t size);
bool Rewind(FileHandle file);
void CloseFile(FileHandle file);

// The program being written: a new hidden file in the target's folder.
FileHandle CreateTemporaryBeside(const std::filesystem::path& target, std::filesystem::path* temporary);
bool WriteAll(FileHandle file, const void* data, size_t size);
bool WriteAllAt(FileHandle file, uint64_t position, const void* data, size_t size);
bool ReadAllAt(FileHandle file, uint64_t position, void* data, size_t size);
// Cuts the file at `position` and goes on writing there.
bool CutAt(FileHandle file, uint64_t position);
// The temporary file is finished or removed: from now on a stop of the tool
// (Ctrl-C, a signal) leaves it alone. Until then such a stop removes it.
void ForgetTemporary();
// Executable as far as the system has such a thing, and on the disk.
bool Finish(FileHandle file);
// The folder the temporary file is made in, held open: the file can be
// removed there even when the folder is moved or its path made to lead
// elsewhere meanwhile. NoFile when it cannot be opened.
FileHandle OpenFolder(const std::filesystem::path& folder);
// Whether `path` leads to the folder held open.
bool IsSameFolder(FileHandle folder, const std::filesystem::path& path);
// Removes the file `name` (no path) from the folder held open.
bool RemoveFromFolder(FileHandle folder, const std::filesystem::path& name);
// Moves the finished file to the target; without `replace` a target that
// exists is left alone and `*exists` set.
bool MoveInto(const std::filesystem::path& temporary, const std::filesystem::path& target, bool replace,
              bool* exists);
// The finished program on standard output, as bytes (no text translation).
bool WriteStandardOutput(const void* data, size_t size);
// Whether standard output is a terminal, which a program must not go to.
bool OutputIsTerminal();
// The reason of the last failed call, for messages.
std::string LastError();

// A whole file mapped read-only.
struct Mapping {
    const uint8_t* data = nullptr;
    size_t size = 0;
    void* handles[2] = {nullptr, nullptr};
};
bool MapFile(const std::filesystem::path& path, Mapping* mapping, std::string* error);
void Unmap(Mapping* mapping);

// The folder the running program lies in.
std::filesystem::path ProgramFolder();
// The arguments after the program's name, as UTF-8; sets the console up for
// UTF-8 output, and (on Windows) a console stop to end the tool with a
// failure status, as a signal ends it on Linux.
std::vector<std::string> CommandLine(int argc, char** argv);
// Whether the tool's error output is a terminal a person watches.
bool ErrorsGoToTerminal();

}  // namespace sfxtools::platform
