// refextract: a plain ZIP extractor for Windows, the yardstick of the Wine
// benchmark (bench/wine_bench). It makes the calls any straightforward
// extractor makes: the archive mapped into memory, the central directory
// walked, CreateDirectoryA for every folder of every entry, CreateFileA,
// zlib's inflate into 64 KiB pieces, WriteFile per piece, the CRC-32 checked.
// No user interface. It times itself (archive opened to last file closed), so
// Wine's start-up is not counted.
//
//   refextract [--create-new] ZIP FOLDER     prints "ok FILES BYTES MS" or "error ..."
//
// Files are made with CREATE_ALWAYS, as most extractors do. --create-new makes
// them with CREATE_NEW instead (the folder must be empty): under Wine on ext4
// that spares a truncation and the write-out it starts when the file is
// closed, which is how the stub makes new files.
#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr DWORD Piece = 64 * 1024;

unsigned Get16(const unsigned char* p) { return p[0] | p[1] << 8; }
unsigned Get32(const unsigned char* p) { return Get16(p) | Get16(p + 2) << 16; }

struct Archive {
    const unsigned char* data = nullptr;
    size_t size = 0;
};

bool Map(const char* path, Archive& archive) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    CloseHandle(file);
    if (!mapping) return false;
    archive.data = static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    CloseHandle(mapping);
    archive.size = static_cast<size_t>(size.QuadPart);
    return archive.data != nullptr;
}

// The end-of-central-directory record: searched backwards over the comment.
const unsigned char* FindEnd(const Archive& archive) {
    if (archive.size < 22) return nullptr;
    size_t lowest = archive.size > 22 + 65535 ? archive.size - 22 - 65535 : 0;
    for (size_t at = archive.size - 22;; --at) {
        if (Get32(archive.data + at) == 0x06054b50) return archive.data + at;
        if (at == lowest) return nullptr;
    }
}

// Every folder on the way to `path` (a Windows path below the destination).
void MakeFolders(std::string& path, size_t from) {
    for (size_t at = path.find('\\', from); at != std::string::npos; at = path.find('\\', at + 1)) {
        path[at] = 0;
        CreateDirectoryA(path.c_str(), nullptr);
        path[at] = '\\';
    }
}

bool WriteAll(HANDLE file, const unsigned char* data, DWORD size) {
    DWORD written = 0;
    return WriteFile(file, data, size, &written, nullptr) && written == size;
}

// Writes one entry's data; false with `why` set on a fault.
bool WriteEntry(HANDLE file, unsigned method, const unsigned char* data, size_t packed, size_t size,
                unsigned long& crc, const char*& why) {
    static unsigned char out[Piece];
    crc = crc32(0, nullptr, 0);
    if (method == 0) {
        for (size_t done = 0; done < size;) {
            DWORD n = static_cast<DWORD>(size - done < Piece ? size - done : Piece);
            crc = crc32(crc, data + done, n);
            if (!WriteAll(file, data + done, n)) return (why = "write failed"), false;
            done += n;
        }
        return true;
    }
    if (method != 8) return (why = "unknown method"), false;
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return (why = "inflateInit2 failed"), false;
    stream.next_in = const_cast<unsigned char*>(data);
    stream.avail_in = static_cast<uInt>(packed);
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = out;
        stream.avail_out = Piece;
        status = inflate(&stream, Z_NO_FLUSH);
        DWORD n = Piece - stream.avail_out;
        crc = crc32(crc, out, n);
        if (n && !WriteAll(file, out, n)) status = Z_ERRNO;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return (why = "bad compressed data"), false;
    return true;
}

bool Extract(const Archive& archive, const std::string& folder, DWORD disposition, unsigned& files,
             unsigned long long& bytes, std::string& error) {
    const unsigned char* end = FindEnd(archive);
    if (!end) return (error = "no end of central directory"), false;
    unsigned count = Get16(end + 10);
    const unsigned char* entry = archive.data + Get32(end + 16);
    std::string base = folder;
    if (base.empty() || base.back() != '\\') base += '\\';
    CreateDirectoryA(folder.c_str(), nullptr);
    for (unsigned i = 0; i < count; ++i) {
        if (Get32(entry) != 0x02014b50) return (error = "bad central directory"), false;
        unsigned method = Get16(entry + 10);
        unsigned long expected = Get32(entry + 16);
        size_t packed = Get32(entry + 20), size = Get32(entry + 24);
        unsigned nameLength = Get16(entry + 28);
        const unsigned char* local = archive.data + Get32(entry + 42);
        std::string path = base;
        path.append(reinterpret_cast<const char*>(entry + 46), nameLength);
        for (size_t at = base.size(); at < path.size(); ++at)
            if (path[at] == '/') path[at] = '\\';
        entry += 46 + nameLength + Get16(entry + 30) + Get16(entry + 32);

        MakeFolders(path, base.size());
        if (path.back() == '\\') continue;
        const unsigned char* data = local + 30 + Get16(local + 26) + Get16(local + 28);
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (file == INVALID_HANDLE_VALUE) return (error = "cannot create " + path), false;
        unsigned long crc = 0;
        const char* why = nullptr;
        bool ok = WriteEntry(file, method, data, packed, size, crc, why);
        CloseHandle(file);
        if (!ok) return (error = std::string(why) + ": " + path), false;
        if (crc != expected) return (error = "CRC mismatch: " + path), false;
        ++files;
        bytes += size;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    DWORD disposition = CREATE_ALWAYS;
    if (argc == 4 && std::strcmp(argv[1], "--create-new") == 0) {
        disposition = CREATE_NEW;
        --argc;
        ++argv;
    }
    if (argc != 3) {
        std::fputs("usage: refextract [--create-new] ZIP FOLDER\n", stderr);
        return 2;
    }
    LARGE_INTEGER frequency, start, stop;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    Archive archive;
    unsigned files = 0;
    unsigned long long bytes = 0;
    std::string error;
    bool ok = Map(argv[1], archive) ? Extract(archive, argv[2], disposition, files, bytes, error) : (error = "cannot map", false);
    if (archive.data) UnmapViewOfFile(archive.data);
    QueryPerformanceCounter(&stop);
    if (!ok) {
        std::printf("error %s\n", error.c_str());
        return 1;
    }
    std::printf("ok %u %llu %.3f\n", files, bytes, (stop.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart);
    return 0;
}
