// "Another program" for the tests that play one at an exact moment of the
// tool's run. Natively it is a child process: an open of the file while
// the rewrite holds its write lease waits until the rewrite is through,
// and would wait for ever inside the tool's own process. On Windows it
// runs in place (the sharing mode refuses what it would do, without
// waiting).
#pragma once

#include <chrono>
#include <functional>

namespace testing_support {

struct OtherProgram {
  long process = -1;       // the child, natively, until it is waited for
  bool done = false;       // it ran through
  bool succeeded = false;  // done: what `act` returned
};

// Starts `act` and waits up to `patience` for it. Not done after that: it
// is waiting (on the rewrite's lease); `finishOther` waits for its end.
OtherProgram startOther(const std::function<bool()>& act, std::chrono::milliseconds patience);

// Waits for it to end (where it had not) and gives what it returned.
bool finishOther(OtherProgram& other);

}  // namespace testing_support
