// Command line of sfxrun: what to run and how the headless world looks.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/fake.h"

namespace sfxrun {

struct Options {
    std::string program;                             // host path of the self-extracting file
    std::string cDirectory;                          // host directory for C: when --drive C=... is absent
    std::vector<std::pair<char, std::string>> drives;  // --drive L=DIR, in order
    std::string module;                              // --module: Windows path of the program; empty: derived
    std::vector<fakewin::UserAction> actions;        // scripted user actions
    int codePage = 1252;                             // of the program's texts, for display
    std::vector<std::pair<std::string, std::string>> environment;  // --env NAME=VALUE, in order
    bool help = false, version = false;
};

// Reads argv[1..]; false with `error` set when the arguments make no sense.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error);
std::string UsageText();

}  // namespace sfxrun
