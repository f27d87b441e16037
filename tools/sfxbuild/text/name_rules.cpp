#include "sfxbuild/text/name_rules.h"

#include <map>

#include "common/text/utf8.h"
#include "format/entry_names.h"
#include "format/upper_case.h"

namespace sfxtools {

static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string> JudgeStubName(std::string_view name) {
    std::vector<std::string> reasons;
    if (name.find('\0') != std::string_view::npos) {
        reasons.push_back("the name holds a NUL byte; the stub would cut it there");
        name = name.substr(0, name.find('\0'));
    }
    // The stub's own rule, with the stub's own reason.
    NameVerdict verdict = JudgeEntryName(name.data(), static_cast<u32>(name.size()));
    if (verdict != NameVerdict::Safe)
        reasons.push_back(std::string("unsafe name (") + NameVerdictReason(verdict) + ")");
    if (name.size() > EntryNameLimit)
        reasons.push_back("the name is " + std::to_string(name.size()) + " bytes long; the stub takes at most " +
                          std::to_string(EntryNameLimit));
    // The stub's folder creation refuses any path with a comma in it.
    size_t start = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        if (!IsSeparator(name[i])) continue;
        std::string_view folder = name.substr(start, i - start);
        if (folder.find(',') != std::string_view::npos)
            reasons.push_back("the folder '" + std::string(folder) + "' holds a comma; the stub cannot create such folders");
        start = i + 1;
    }
    return reasons;
}

bool IsFolderEntryName(std::string_view name) { return !name.empty() && IsSeparator(name.back()); }

// The name as Windows compares it: '\\' and '/' alike, every UTF-16 unit in
// its upper case (so "Σ.txt" and "σ.txt" are one file, "ς.txt" another).
// `name` is UTF-8; a malformed byte is kept as it is.
std::string FoldedKey(std::string_view name) {
    std::string key;
    for (size_t at = 0; at < name.size();) {
        char32_t c;
        if (!NextCodePoint(name, &at, &c)) {
            key += name[at++];
            continue;
        }
        AppendUtf8(&key, c == '\\' ? U'/' : WindowsUpperCodePoint(c));
    }
    return key;
}

NameClashes FindNameClashes(const std::vector<std::string>& names, const std::vector<std::string>& display,
                            bool laterWins) {
    NameClashes clashes;
    std::map<std::string, size_t> files;
    for (size_t i = 0; i < names.size(); ++i) {
        auto [it, fresh] = files.emplace(FoldedKey(names[i]), i);
        if (fresh) continue;
        const std::string &earlier = display[it->second], &later = display[i];
        // Windows opens the earlier file again for the later entry: the file
        // keeps the earlier name and gets the later contents.
        if (laterWins)
            clashes.warnings.push_back("'" + later + "' replaces '" + earlier +
                                       "', the same file on Windows: the file keeps the name '" + earlier +
                                       "' and holds the contents of '" + later + "' (extracted later)");
        else
            clashes.errors.push_back("'" + earlier + "' and '" + later +
                                     "' differ only in letter case: Windows would keep one file of the two "
                                     "(--later-case-wins lets the later, '" + later + "', replace the earlier)");
        it->second = i;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        std::string key = FoldedKey(names[i]);
        for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
            auto file = files.find(key.substr(0, slash));
            if (file != files.end())
                clashes.errors.push_back("'" + display[i] + "' needs a folder where the archive has the file '" +
                                         display[file->second] + "'");
        }
    }
    return clashes;
}

}  // namespace sfxtools
