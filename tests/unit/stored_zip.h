// ZIP local headers with stored data, built by hand: the stub walks local
// headers only, so no central directory is needed.
#pragma once
#include <string>

#include "sandbox.h"

Bytes StoredZipEntry(const std::string& name, const std::string& data);
