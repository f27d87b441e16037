/*
 * Loads a whole script into memory, cuts it at newlines and appends one Step per line to the
 * caller's vector, which is not cleared first.
 */
#include "script.h"

#include <cstdio>

namespace drv {

bool ReadScript(const char* path, std::vector<Step>& steps, std::string& error) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        error = std::string("cannot open script ") + path;
        return false;
    }
    std::string content;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) content.append(chunk, n);
    std::fclose(file);

    int lineNumber = 0;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;
        // Counted before the skip below, so blank and '#' lines still advance the number stored in
        // the Step.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t blank = line.find(' ');
        // "type a b" gives "type" and "a b"; a line without a blank becomes all command.
        Step step{lineNumber, line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1)};
        steps.push_back(step);
    }
    return true;
}

}  // namespace drv
