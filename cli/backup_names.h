// How the copy a run keeps (--backup, -S) is named: the controls cp's
// --backup=CONTROL reads, in its words and with its meanings, and the
// tool's own default. Unlike cp the tool reads no VERSION_CONTROL or
// SIMPLE_BACKUP_SUFFIX from the environment: it reads no settings at all.
// Every name is one that nothing holds yet; no control replaces a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>


namespace cli {

enum class BackupControl : std::uint8_t {
  Default,   // -b alone: PATH + SUFFIX, else the first free of PATH + SUFFIX + ".1", ".2", …
  None,      // none, off: no copy, even with -b
  Numbered,  // numbered, t: PATH.~N~, N one above the highest there (or 1)
  Existing,  // existing, nil: numbered where PATH has numbered copies, else simple
  Simple,    // simple, never: PATH + SUFFIX and no other name
};

// The suffix of a copy when none is given: the tool's own (cp's is "~").
inline constexpr std::u16string_view kBackupSuffix = u".bak";

// The names a copy may take, in the order they are tried: `first`, then,
// while the name is taken, `stem` + N + `tail` for N = `next`, `next` + 1,
// …; the first name alone when `stem` is empty.
struct BackupNames {
  std::u16string first;
  std::u16string stem;
  std::u16string tail;
  int next = 1;
};

struct BackupRequest {
  BackupControl control = BackupControl::Default;
  std::u16string suffix = std::u16string(kBackupSuffix);
};

// What a word given to --backup= names, as cp reads it: one of its words,
// or a prefix of words that all mean the same; else none, `ambiguous`
// when it begins words of different meanings.
struct ControlWord {
  std::optional<BackupControl> control;
  bool ambiguous = false;
};
ControlWord readControlWord(std::u16string_view word);

// Whether `word` is one of the words whole (a PATH after a bare -b that
// may have been meant for it).
bool isControlWord(std::u16string_view word);

// The words, "none, off, numbered, t, existing, nil, simple, never"; those
// that `prefix` begins when it is not empty.
std::string controlWords(std::u16string_view prefix = {});

// The names the copy of `path` may take under `request`; for a numbered
// copy, after a look at the numbered copies its folder holds.
BackupNames backupNames(std::u16string_view path, const BackupRequest& request);

}  // namespace cli
