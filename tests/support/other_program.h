// "Another program" for the tests that play one at an exact moment of the
// tool's run. Natively it is a child process: an open of the file while
// the rewrite holds its write lease waits until the rewrite is through,
// and would wait for ever inside the tool's own process. On Windows it
// runs in place (the sharing mode refuses what it would do, without
// waiting).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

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

#ifndef _WIN32
// Another program that holds the file until it is told to let go: a child
// process (a classic POSIX lock of the tool's own process would never
// refuse the tool), in which `take` takes its hold on a descriptor of its
// own (a lock, a lease) and says whether it got it. It lets go by ending,
// which closes that descriptor. Not `holds` when the hold was not had.
struct Holder {
  long process = -1;
  int tell = -1;  // a byte written here: let go
  bool holds = false;
};
Holder startHolder(const std::function<bool()>& take);

// Tells it to let go and returns once it has (nothing where it holds
// nothing).
void letGo(Holder& holder);
#endif

// The two deeds the tests have another program do to the file: a group
// appended at its end, and ten bytes overwritten at `at` without changing
// its size (the change a same-size save makes, which no size check sees).
extern const std::string kAppendedGroup;
bool appendGroup(const std::filesystem::path& path);
bool overwriteKeepingSize(const std::filesystem::path& path, std::size_t at);

// What a run may end as when another program appended the group at any
// moment: the update followed by the group (exit 0), or the original
// followed by it, exit 3, "nothing was written". Empty when it did; else
// what is wrong.
std::string appendedOutcomeProblem(int code, const std::string& err, const std::string& now,
                                   const std::string& original, const std::string& update);

}  // namespace testing_support
