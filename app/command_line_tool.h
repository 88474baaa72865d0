// The headless front end: the same pass as the Windows program, driven by
// arguments, reporting through exit codes and standard streams.
#pragma once

#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "app/update_pipeline.h"

namespace app {

// The exit code that tells a script what became of the run.
int exitCodeOf(const UpdateReport& report);

// Runs the tool on `arguments` (without the program name). Text for the
// user goes to `out` and `err` as UTF-8; writing them is the caller's job
// (and a failure there is kExitReportLost).
int runCommandLine(const std::vector<std::u16string>& arguments, std::string& out,
                   std::string& err);

}  // namespace app
