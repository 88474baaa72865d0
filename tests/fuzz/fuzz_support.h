// What the fuzz targets share: a real scratch file per process, and a check
// that stops the run loudly so that libFuzzer keeps the input that broke it.
#pragma once

#include <string>
#include <string_view>

namespace fuzz_support {

// The path of this process's scratch file (in /dev/shm when it exists, so
// that the many rewrites stay in memory). Created on first use, reused.
const std::string& scratchPath();
std::u16string scratchPathText();

void writeScratch(std::string_view bytes);
std::string readScratch();

// Prints `what` and aborts when `holds` is false.
void require(bool holds, const char* what);

}  // namespace fuzz_support
