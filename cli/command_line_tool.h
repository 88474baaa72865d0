// The headless front end: the same pass as the Windows program, driven by
// arguments, reporting through exit codes and standard streams.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/exit_codes.h"

namespace cli {

// Reads all of standard input into `bytes`; false when it cannot be read.
using ReadInput = std::function<bool(std::string& bytes)>;

// Runs the tool on `arguments` (without the program name). Text for the
// user, and for the path "-" the bytes written, go to `out` and `err` (text
// as UTF-8); writing them is the caller's job (and a failure there is
// kExitReportLost). `readInput` gives the content of the path "-".
int runCommandLine(const std::vector<std::u16string>& arguments, const ReadInput& readInput,
                   std::string& out, std::string& err);

// The same with nothing on standard input.
int runCommandLine(const std::vector<std::u16string>& arguments, std::string& out,
                   std::string& err);

}  // namespace cli
