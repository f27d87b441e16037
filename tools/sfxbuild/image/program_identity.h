// What a program made by sfxbuild keeps of its own resources when it is the
// input of a build: its administrator request, its version texts and its
// icon, each unless the options give it anew. Without this a rebuilt
// administrator setup would silently run as the user.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sfxbuild/image/program_resources.h"

namespace sfxtools {

// `program` is the input program from its first byte, `stub` the stub image
// the build starts from: what the program has beyond the stub's own
// resources goes into `request` where the options left it unset. Returns
// what was kept, for the tool's note ("administrator request (--admin)",
// "version texts", "icon"); nothing for an input that is no Windows program.
// A Windows program whose resources cannot be read keeps nothing, and
// `unreadable` (when given) says why.
std::vector<std::string> KeepProgramIdentity(std::span<const uint8_t> program, std::span<const uint8_t> stub,
                                             ResourceRequest* request, std::string* unreadable = nullptr);

}  // namespace sfxtools
