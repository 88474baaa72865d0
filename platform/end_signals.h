// The requests that end a process (Ctrl-C, the terminal or console closed,
// a logout, a shutdown's TERM), held back while the file is being written:
// one that comes meanwhile ends the process once the file is whole again,
// as it would have ended it then, instead of leaving the file part old,
// part new. Natively the signals SIGINT, SIGTERM, SIGHUP, SIGQUIT and
// SIGPIPE are blocked and, when released, delivered with their own
// dispositions; on Windows the console's events wait in the handler
// that holdConsoleEndsWhileWriting installs.
#pragma once

#include <cstdint>

namespace platform {

// What holdEndingSignals took, for releaseEndingSignals to give back.
struct EndingSignals {
  bool held = false;
  std::uint8_t blockedBefore = 0;  // natively: those of them blocked already, which stay so
};

// From here until releaseEndingSignals, a request to end the process
// waits. False (nothing held) when the system refuses; the write then goes
// ahead as it would have.
bool holdEndingSignals(EndingSignals& held);

// Lets what `held` holds through: a request that came meanwhile ends the
// process now, before this returns. Nothing when nothing is held.
void releaseEndingSignals(EndingSignals& held);

#ifdef _WIN32
// For the console tool: installs the handler of its console's Ctrl-C,
// Ctrl-Break and close (Windows runs it on a thread of its own). While the
// file is being written it waits until the file is whole, then lets the
// default handler end the process, as it would have at once outside the
// write. False when the system refuses the handler.
bool holdConsoleEndsWhileWriting();
#endif

}  // namespace platform
