// The console tool's exit codes: what a script learns of a run.
#pragma once

namespace update {

enum ExitCode : int {
  kExitUpdated = 0,      // merged and written, already up to date, or only reported
  kExitBadList = 1,      // the keyword list is missing or damaged; file untouched
  kExitBadPath = 2,      // wrong arguments, or a path that is no usable file
  kExitNotWritten = 3,   // read-only, changed meanwhile, or the write failed
  kExitReportLost = 4,   // all else went well, but stdout or stderr could not be written
  kExitWouldChange = 5,  // --check: a real run would change the file
};

}  // namespace update
