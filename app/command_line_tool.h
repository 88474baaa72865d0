// The headless front end: the same pass as the Windows program, driven by
// arguments, reporting through exit codes and standard streams.
#pragma once

#include <string>
#include <vector>

#include "app/update_pipeline.h"

namespace app {

enum ExitCode : int {
  kExitUpdated = 0,      // merged and written, already up to date, or only reported
  kExitBadList = 1,      // the keyword list is missing or damaged; file untouched
  kExitBadPath = 2,      // wrong arguments, or a path that is no usable file
  kExitNotWritten = 3,   // read-only, changed meanwhile, or the write failed
  kExitReportLost = 4,   // all else went well, but stdout or stderr could not be written
  kExitWouldChange = 5,  // --check: a real run would change the file
};

// The exit code that tells a script what became of the run.
int exitCodeOf(const UpdateReport& report);

// Runs the tool on `arguments` (without the program name). Text for the
// user goes to `out` and `err` as UTF-8; writing them is the caller's job
// (and a failure there is kExitReportLost).
int runCommandLine(const std::vector<std::u16string>& arguments, std::string& out,
                   std::string& err);

}  // namespace app
