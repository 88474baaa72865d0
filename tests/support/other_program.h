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
