// Removes the temporary program when the tool is stopped by a signal
// (SIGINT from Ctrl-C, SIGTERM, SIGHUP from a closed terminal): a build cut
// short must leave nothing behind, as one that fails does.
#pragma once

namespace sfxbuild {

// From now until ForgetTemporary(), a stopping signal removes `path` and
// then ends the process as the signal would have. One path at a time.
void RemoveOnSignal(const char* path);
void ForgetTemporary();

}  // namespace sfxbuild
