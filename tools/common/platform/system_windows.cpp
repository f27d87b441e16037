#include <windows.h>
#include <shellapi.h>

#include <atomic>

#include "common/platform/system.h"

namespace sfxtools::platform {

namespace {

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle AsFile(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? NoFile : reinterpret_cast<FileHandle>(handle);
}

std::string Utf8(const wchar_t* text, int length = -1) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size : 0, '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    if (length < 0 && !out.empty()) out.pop_back();  // the NUL
    return out;
}

// Windows counts 100 ns steps from 1601.
int64_t UnixSeconds(FILETIME time) {
    uint64_t ticks = uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    return int64_t(ticks / 10000000) - 11644473600LL;
}

// ReadFile and WriteFile move at most 4 GiB less a byte per call.
DWORD Chunk(size_t size) { return size > (1u << 30) ? (1u << 30) : DWORD(size); }

// Positioned reads and writes that leave the file pointer where it was, as
// pread and pwrite do.
bool AtPosition(FileHandle file, uint64_t position, bool write, void* data, size_t size) {
    LARGE_INTEGER here{}, zero{};
    if (!SetFilePointerEx(AsHandle(file), zero, &here, FILE_CURRENT)) return false;
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(position);
    bool ok = SetFilePointerEx(AsHandle(file), at, nullptr, FILE_BEGIN);
    auto bytes = static_cast<char*>(data);
    while (ok && size > 0) {
        DWORD done = 0;
        ok = write ? WriteFile(AsHandle(file), bytes, Chunk(size), &done, nullptr)
                   : ReadFile(AsHandle(file), bytes, Chunk(size), &done, nullptr);
        ok = ok && done > 0;
        bytes += done;
        size -= done;
    }
    return SetFilePointerEx(AsHandle(file), here, nullptr, FILE_BEGIN) && ok;
}

}  // namespace

FileHandle OpenForReading(const std::filesystem::path& path, FileFacts* facts) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // Not GetFileInformationByHandle: it asks for the volume's serial number
    // too, which under Wine is a round trip to the mount manager per file.
    FILE_BASIC_INFO basic{};
    LARGE_INTEGER size{};
    if (file != INVALID_HANDLE_VALUE &&
        (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) || !GetFileSizeEx(file, &size))) {
        CloseHandle(file);
        return NoFile;
    }
    FILETIME written{DWORD(basic.LastWriteTime.QuadPart), DWORD(uint64_t(basic.LastWriteTime.QuadPart) >> 32)};
    facts->size = uint64_t(size.QuadPart);
    facts->modified = UnixSeconds(written);
    facts->readOnly = basic.FileAttributes & FILE_ATTRIBUTE_READONLY;
    return AsFile(file);
}

bool FolderFacts(const std::filesystem::path& path, FileFacts* facts) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    facts->size = 0;
    facts->modified = UnixSeconds(data.ftLastWriteTime);
    facts->readOnly = data.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
    return true;
}

bool ErrorsGoToTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
}

// The temporary program being written, removed when the console stops the
// tool (Ctrl-C, Ctrl-Break, the window closed, the user logging off): a
// build cut short leaves nothing behind. One file at a time.
namespace {

wchar_t TemporaryName[MAX_PATH * 4];
std::atomic<bool> HaveTemporary{false};

// Runs on a thread of its own while the build goes on. The file was opened
// for sharing deletion, so its name goes now and its data when the process
// ends and closes it. The process then ends at once with the status Windows
// gives a program stopped by Ctrl-C (Wine's own default would give 0), as
// the Linux tool ends by the signal: a stopped build never reads as done.
// TerminateProcess, not ExitProcess: the main thread may hold a lock of the
// run time that detaching it would wait for.
BOOL WINAPI OnConsoleStop(DWORD) {
    if (HaveTemporary.load()) DeleteFileW(TemporaryName);
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

void WatchForStop() {
    static const bool watching = SetConsoleCtrlHandler(OnConsoleStop, TRUE);
    (void)watching;
}

void RememberTemporary(const std::filesystem::path& name) {
    WatchForStop();
    const std::wstring& text = name.native();
    if (text.size() >= sizeof TemporaryName / sizeof TemporaryName[0]) return;
    HaveTemporary = false;
    text.copy(TemporaryName, text.size());
    TemporaryName[text.size()] = 0;
    HaveTemporary = true;
}

}  // namespace

void ForgetTemporary() { HaveTemporary = false; }

int64_t ReadSome(FileHandle file, void* buffer, size_t size) {
    DWORD done = 0;
    if (!ReadFile(AsHandle(file), buffer, Chunk(size), &done, nullptr)) return -1;
    return done;
}

bool Rewind(FileHandle file) {
    LARGE_INTEGER zero{};
    return SetFilePointerEx(AsHandle(file), zero, nullptr, FILE_BEGIN);
}

void CloseFile(FileHandle file) { CloseHandle(AsHandle(file)); }

FileHandle CreateTemporaryBeside(const std::filesystem::path& target, std::filesystem::path* temporary) {
    static std::atomic<unsigned> serial{0};
    std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t suffix[32];
        wsprintfW(suffix, L".%lu.%u", GetCurrentProcessId(), serial++);
        std::filesystem::path name = folder / (L"." + target.filename().wstring() + suffix);
        // Shared for reading: the tool maps the program to check it before
        // the move.
        HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            *temporary = name;
            RememberTemporary(name);
            return AsFile(file);
        }
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    return NoFile;
}

bool WriteAll(FileHandle file, const void* data, size_t size) {
    auto bytes = static_cast<const char*>(data);
    while (size > 0) {
        DWORD done = 0;
        if (!WriteFile(AsHandle(file), bytes, Chunk(size), &done, nullptr) || done == 0) return false;
        bytes += done;
        size -= done;
    }
    return true;
}

bool WriteAllAt(FileHandle file, uint64_t position, const void* data, size_t size) {
    return AtPosition(file, position, true, const_cast<void*>(data), size);
}

bool ReadAllAt(FileHandle file, uint64_t position, void* data, size_t size) {
    return AtPosition(file, position, false, data, size);
}

bool CutAt(FileHandle file, uint64_t position) {
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(position);
    return SetFilePointerEx(AsHandle(file), at, nullptr, FILE_BEGIN) && SetEndOfFile(AsHandle(file));
}

bool Finish(FileHandle file) { return FlushFileBuffers(AsHandle(file)); }

namespace {

HANDLE OpenFolderHandle(const std::filesystem::path& folder) {
    // Shared in every way: holding it must not keep anyone from moving the folder.
    return CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

FileHandle OpenFolder(const std::filesystem::path& folder) { return AsFile(OpenFolderHandle(folder)); }

bool IsSameFolder(FileHandle folder, const std::filesystem::path& path) {
    HANDLE now = OpenFolderHandle(path);
    if (now == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    bool same = GetFileInformationByHandle(AsHandle(folder), &a) && GetFileInformationByHandle(now, &b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(now);
    return same;
}

bool RemoveFromFolder(FileHandle folder, const std::filesystem::path& name) {
    std::wstring path(32768, L'\0');
    DWORD length = GetFinalPathNameByHandleW(AsHandle(folder), path.data(), DWORD(path.size()), FILE_NAME_NORMALIZED);
    if (length == 0 || length >= path.size()) return false;
    path.resize(length);
    return DeleteFileW((std::filesystem::path(path) / name).c_str());
}

bool MoveInto(const std::filesystem::path& temporary, const std::filesystem::path& target, bool replace,
              bool* exists) {
    *exists = false;
    if (MoveFileExW(temporary.c_str(), target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) return true;
    DWORD code = GetLastError();
    *exists = !replace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS);
    return false;
}

// Through the handle itself: the C run time's stdout would turn LF into CR LF.
bool WriteStandardOutput(const void* data, size_t size) {
    return WriteAll(AsFile(GetStdHandle(STD_OUTPUT_HANDLE)), data, size);
}

bool OutputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

std::string LastError() {
    wchar_t* text = nullptr;
    DWORD code = GetLastError();
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = text ? Utf8(text) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

bool MapFile(const std::filesystem::path& path, Mapping* mapping, std::string* error) {
    std::string shown = Utf8(path.c_str());
    // Shared for writing too: the tool reads back the program it is writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size{};
    if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size)) {
        *error = "cannot read " + shown + ": " + LastError();
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        return false;
    }
    mapping->size = size_t(size.QuadPart);
    if (mapping->size > 0) {
        HANDLE section = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        void* view = section ? MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0) : nullptr;
        if (!view) {
            *error = "cannot map " + shown + ": " + LastError();
            if (section) CloseHandle(section);
            CloseHandle(file);
            return false;
        }
        mapping->data = static_cast<const uint8_t*>(view);
        mapping->handles[0] = view;
        mapping->handles[1] = section;
    }
    CloseHandle(file);
    return true;
}

void Unmap(Mapping* mapping) {
    if (mapping->handles[0]) UnmapViewOfFile(mapping->handles[0]);
    if (mapping->handles[1]) CloseHandle(mapping->handles[1]);
    *mapping = {};
}

std::filesystem::path ProgramFolder() {
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    path.resize(length);
    return std::filesystem::path(path).parent_path();
}

std::vector<std::string> CommandLine(int, char**) {
    // The narrow argv is in the ANSI code page, which cannot hold every name.
    SetConsoleOutputCP(CP_UTF8);
    WatchForStop();
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; ++i) args.push_back(Utf8(wide[i]));
    LocalFree(wide);
    return args;
}

}  // namespace sfxtools::platform
