// The store check on each input: a file and a short program of store calls.
//
// Input: the file's bytes, then (after the first two NUL bytes, if any) one
// call per line:
//   g NAME         selectGroup        t KEY          getText
//   i KEY          getInt             T KEY=VALUE    putText
//   I KEY=NUMBER   putInt             f              close, and open again
//   x ABC          make the next close meet a fault: A picks the step that
//                  fails (seek, write, truncate, flush to disk), B on which
//                  call of it, C whether a short write comes first
// The file must always hold what the last successful write put there (at
// first its original bytes): without puts close leaves it byte for byte as
// it was, making no change to it at all; a close that meets a fault reports
// it and leaves the file as it was (its puts are lost); a close after puts
// writes what the plain model of the store (tests/support/store_model.h)
// writes, line by line, for the same calls. The model then starts again
// from the file, as the store opened again does. When every put was of a
// text the format can carry, a fresh store reads each value that reached
// the file back from the final file.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/text.h"
#include "update/update.h"
#include "tests/fuzz/checks.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/store_model.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/whole_file.h"

namespace {

constexpr std::u16string_view kDefaultText = u"\u2400default";
constexpr std::int32_t kDefaultInt = -123456789;
constexpr int kMaxCalls = 64;

std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    }
  }
  return out;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
bool hasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// Texts that a write and a fresh read give back unchanged.
bool keyReadsBack(std::string_view key) {
  return !key.empty() && !hasLineBreak(key) && key.find('=') == std::string_view::npos &&
         !isBlank(key.front()) && !isBlank(key.back()) && key.front() != ';' && key.front() != '[';
}
bool valueReadsBack(std::string_view value) {
  return !hasLineBreak(value) &&
         (value.empty() || (!isBlank(value.front()) && !isBlank(value.back())));
}
bool groupReadsBack(std::string_view name) {
  return !hasLineBreak(name) && name.find(']') == std::string_view::npos;
}

// scanf-like digits, saturated, so that any text makes some number.
std::int32_t numberFrom(std::string_view text) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) {
    text.remove_prefix(1);
  }
  std::int64_t magnitude = 0;
  for (const char c : text) {
    magnitude = magnitude * 10 + static_cast<unsigned char>(c) % 10;
    if (magnitude > INT32_MAX) {
      magnitude = INT32_MAX;
    }
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

// A one-shot fault for the next close. Once it fires it is spent, so the
// store's putting back of the old bytes goes through.
enum class Step { Seek, Write, SetSize, Flush };
struct FaultPlan {
  bool armed = false;
  Step step = Step::Write;
  int failOnCall = 1;
  bool shortWriteFirst = false;
  int calls = 0;
  bool shortened = false;
  bool fired = false;
};
FaultPlan plan;
// Calls that change the file, made while the plan is in place.
int changingCalls = 0;

bool plannedFault(Step step, std::size_t& bytes) {
  if (step == Step::Write || step == Step::SetSize) {
    ++changingCalls;
  }
  if (!plan.armed) {
    return false;
  }
  if (step == Step::Write && plan.shortWriteFirst && !plan.shortened && bytes > 1) {
    plan.shortened = true;
    bytes /= 2;
    return false;
  }
  if (step != plan.step || ++plan.calls != plan.failOnCall) {
    return false;
  }
  plan.armed = false;
  plan.fired = true;
  return true;
}

bool plannedFault(Step step) {
  std::size_t none = 0;
  return plannedFault(step, none);
}

// Each call of a step asks the plan first.
void planFaults() {
  testing_support::onSeek([] { return plannedFault(Step::Seek); });
  testing_support::onWrite([](std::size_t& bytes) { return plannedFault(Step::Write, bytes); });
  testing_support::onSetSize([] { return plannedFault(Step::SetSize); });
  testing_support::onFlush([] { return plannedFault(Step::Flush); });
}

FaultPlan planFrom(std::string_view text) {
  constexpr Step kSteps[] = {Step::Seek, Step::Write, Step::SetSize, Step::Flush};
  const auto pick = [&text](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  FaultPlan next;
  next.armed = true;
  next.step = kSteps[pick(0) % 4];
  next.failOnCall = static_cast<int>(pick(1) % 3) + 1;
  next.shortWriteFirst = (pick(2) & 1) != 0;
  return next;
}

// Which section a put lands in: none for the part before the first header,
// else the folded name of the group, as the store converted it.
using SectionId = std::optional<std::string>;

struct Expected {
  std::u16string key;
  std::u16string value;
};
using ExpectedPuts = std::map<std::pair<SectionId, std::string>, Expected>;

// The run's state beside the store: the model, the group the calls are in,
// and what the file must hold.
struct Tracked {
  testing_support::StoreModel model;
  SectionId current;
  std::optional<std::string> pending;
  bool dirty = false;
  std::string onDisk;
  ExpectedPuts expected;  // every put, last value per key
  ExpectedPuts written;   // the puts that reached the file
};

// Closes the store and checks the file against what it must now hold.
const char* closeAndCheck(update::Update& store, Tracked& run) {
  const std::string rendered = testing_support::renderLineByLine(run.model);
  changingCalls = 0;
  planFaults();
  const update::Outcome status = update::commitFile(store);
  testing_support::useRealCalls();
  const bool fired = plan.fired;
  plan = FaultPlan{};
  const std::string after = fuzz_support::readScratch();
  if (fired) {
    KWU_EXPECT(status == update::Outcome::WriteFailed, "a failed write was not reported");
    KWU_EXPECT(after == run.onDisk, "a failed write did not put the old bytes back");
    run.expected = run.written;
  } else if (run.dirty) {
    KWU_EXPECT(status == update::Outcome::Updated, "a close after puts did not write");
    KWU_EXPECT(after == rendered, "the file differs from the model's writing");
    run.onDisk = rendered;
    run.written = run.expected;
  } else {
    KWU_EXPECT(status == update::Outcome::Updated, "a close without puts failed");
    KWU_EXPECT(changingCalls == 0, "a close without puts wrote");
    KWU_EXPECT(after == run.onDisk, "a close without puts changed the file");
  }
  run.dirty = false;
  return nullptr;
}

// Closes and checks, then opens the file again, the model starting from it.
const char* closeAndReopen(update::Update& store, Tracked& run) {
  if (const char* failure = closeAndCheck(store, run)) {
    return failure;
  }
  KWU_EXPECT(
      update::openFile(store, fuzz_support::scratchPathText()),
      "the file did not open again");
  run.model = testing_support::modelOf(run.onDisk);
  run.current.reset();
  run.pending.reset();
  return nullptr;
}

}  // namespace

namespace fuzz_checks {

const char* checkStore(std::string_view input) {
  const std::size_t split = input.find(std::string_view("\0\0", 2));
  const std::string_view file = input.substr(0, split);
  std::string_view program =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 2);

  fuzz_support::writeScratch(file);
  update::Update store;
  KWU_EXPECT(
      update::openFile(store, fuzz_support::scratchPathText()),
      "a regular file did not open");

  Tracked run;
  run.model = testing_support::modelOf(file);
  run.onDisk = file;
  plan = FaultPlan{};
  bool readsBack = !file.empty();

  for (int calls = 0; calls < kMaxCalls && !program.empty(); ++calls) {
    const std::size_t lineEnd = program.find('\n');
    std::string_view line = program.substr(0, lineEnd);
    program = lineEnd == std::string_view::npos ? std::string_view() : program.substr(lineEnd + 1);
    if (line.empty()) {
      continue;
    }
    const char op = line.front();
    line.remove_prefix(1);
    const std::size_t equals = line.find('=');
    const std::u16string key = platform::utf8ToUtf16(line.substr(0, equals));
    const std::string_view valueBytes =
        equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);

    switch (op) {
      case 'g': {
        const std::u16string name = platform::utf8ToUtf16(line);
        const bool found = document::selectGroup(store.document, name);
        testing_support::selectInModel(run.model, name);
        if (name.empty()) {
          KWU_EXPECT(found, "selecting the part before the first header failed");
          run.current.reset();
          run.pending.reset();
        } else if (found) {
          run.current = folded(platform::utf16ToUtf8(name));
          run.pending.reset();
        } else {
          run.pending = platform::utf16ToUtf8(name);
        }
        break;
      }
      case 't':
      case 'i': {
        const std::u16string text = document::getText(store.document, key, kDefaultText);
        const std::int32_t number = document::getInt(store.document, key, kDefaultInt);
        if (run.pending) {
          KWU_EXPECT(text == kDefaultText && number == kDefaultInt,
                     "a get under a pending group did not return its default");
        }
        break;
      }
      case 'T':
      case 'I': {
        const std::u16string value =
            op == 'T' ? platform::utf8ToUtf16(valueBytes)
                      : platform::utf8ToUtf16(std::to_string(numberFrom(valueBytes)));
        if (op == 'T') {
          document::putText(store.document, key, value);
        } else {
          document::putInt(store.document, key, numberFrom(valueBytes));
        }
        testing_support::putInModel(run.model, key, platform::utf16ToUtf8(value));
        run.dirty = true;
        if (run.pending) {
          readsBack = readsBack && groupReadsBack(*run.pending);
          run.current = folded(*run.pending);
          run.pending.reset();
        }
        const std::string keyBytes = platform::utf16ToUtf8(key);
        readsBack =
            readsBack && keyReadsBack(keyBytes) && valueReadsBack(platform::utf16ToUtf8(value));
        KWU_EXPECT(document::getText(store.document, key, kDefaultText) ==
                           platform::utf8ToUtf16(platform::utf16ToUtf8(value)) ||
                       !valueReadsBack(platform::utf16ToUtf8(value)),
                   "a put value was not read back from memory");
        run.expected[{run.current, folded(keyBytes)}] = Expected{key, value};
        break;
      }
      case 'f':
        if (const char* failure = closeAndReopen(store, run)) {
          return failure;
        }
        break;
      case 'x':
        plan = planFrom(line);
        break;
      default:
        break;
    }
  }

  // A fault planned last meets the final close.
  if (const char* failure = closeAndCheck(store, run)) {
    return failure;
  }
  const std::string after = fuzz_support::readScratch();
  if (run.expected.empty()) {
    KWU_EXPECT(after == file, "a run without puts changed the file");
    return nullptr;
  }

  testing_support::PreferenceDocument reread;
  testing_support::parsePreferences(after, reread);
  if (!readsBack) {
    return nullptr;
  }
  update::Update fresh;
  KWU_EXPECT(
      update::openFile(fresh, fuzz_support::scratchPathText()),
      "the written file did not open");
  for (const auto& [where, put] : run.expected) {
    const std::u16string group = where.first ? platform::utf8ToUtf16(*where.first) : u"";
    KWU_EXPECT(document::selectGroup(fresh.document, group), "a group that was put into is missing");
    KWU_EXPECT(document::getText(fresh.document, put.key, kDefaultText) == put.value,
               "a put value did not read back from the written file");
  }
  update::abandonUpdate(fresh);
  return nullptr;
}

}  // namespace fuzz_checks
