/*
 * Turns a backup control word into a control, and a control with a suffix into the list of names a
 * copy may take. It creates no file: for the numbered and existing controls it looks at the names
 * beside the path, for the others it works from the strings alone. What it finds in the folder can
 * be out of date by the time the copy is named, so the result also carries a stem, a tail and a
 * next number from which makeBackupCopy goes on while names are taken.
 */
#include "cli/backup_names.h"

#include <algorithm>
#include <vector>

#include "platform/folder_names.h"

namespace cli {
namespace {

struct Word {
  std::u16string_view text;
  BackupControl control;
};

// In cp's order, each word beside its other spelling.
constexpr Word kWords[] = {
    {u"none", BackupControl::None},         {u"off", BackupControl::None},
    {u"numbered", BackupControl::Numbered}, {u"t", BackupControl::Numbered},
    {u"existing", BackupControl::Existing}, {u"nil", BackupControl::Existing},
    {u"simple", BackupControl::Simple},     {u"never", BackupControl::Simple},
};

// A numbered copy's name is PATH + ".~" + N + "~", N from 1 on.
constexpr std::u16string_view kNumberedStem = u".~";
constexpr std::u16string_view kNumberedTail = u"~";
// Numbers longer than this are not taken for a copy's (they could not be
// counted on from).
constexpr std::size_t kMostDigits = 9;

std::u16string leafOf(std::u16string_view path) {
#ifdef _WIN32
  // A colon ends the folder part too, so "C:a.ini" gives "a.ini".
  const std::size_t end = path.find_last_of(u"\\/:");
#else
  const std::size_t end = path.find_last_of(u'/');
#endif
  return std::u16string(end == std::u16string_view::npos ? path : path.substr(end + 1));
}

// The highest N of the numbered copies beside `path`; 0 when it has none.
int highestNumbered(std::u16string_view path) {
  const std::u16string prefix = leafOf(path) + std::u16string(kNumberedStem);
  int highest = 0;
  for (const std::u16string& name : platform::namesBeside(path, prefix)) {
    const std::u16string_view digits =
        std::u16string_view(name).substr(prefix.size(), name.size() - prefix.size());
    // What follows the prefix still holds the closing "~": "12~" passes, while "~" alone, "0~" and
    // "07~" do not. Nine digits at most leave room in an int to count on from the highest.
    if (!digits.ends_with(kNumberedTail) || digits.size() < 2 || digits.size() > kMostDigits + 1 ||
        digits.front() == u'0') {
      continue;
    }
    int number = 0;
    bool plain = true;
    for (const char16_t c : digits.substr(0, digits.size() - 1)) {
      plain = plain && c >= u'0' && c <= u'9';
      number = number * 10 + (c - u'0');
    }
    if (plain) {
      highest = std::max(highest, number);
    }
  }
  return highest;
}

std::u16string numberText(int number) {
  const std::string digits = std::to_string(number);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

ControlWord readControlWord(std::u16string_view word) {
  ControlWord read;
  // An empty word begins every known word, yet it is reported as naming nothing rather than as
  // ambiguous.
  if (word.empty()) {
    return read;
  }
  for (const Word& known : kWords) {
    if (known.text == word) {
      return {known.control, false};
    }
    if (known.text.starts_with(word)) {
      // Compared before `control` is overwritten, and kept once true: "n" meets none, then
      // numbered, and stays ambiguous, while "no" fits none alone.
      read.ambiguous = read.ambiguous || (read.control && *read.control != known.control);
      read.control = known.control;
    }
  }
  if (read.ambiguous) {
    read.control.reset();
  }
  return read;
}

bool isControlWord(std::u16string_view word) {
  return std::any_of(std::begin(kWords), std::end(kWords),
                     [word](const Word& known) { return known.text == word; });
}

std::string controlWords(std::u16string_view prefix) {
  std::string words;
  for (const Word& known : kWords) {
    if (known.text.starts_with(prefix)) {
      words += (words.empty() ? "" : ", ") + std::string(known.text.begin(), known.text.end());
    }
  }
  return words;
}

BackupNames backupNames(std::u16string_view path, const BackupRequest& request) {
  const std::u16string file(path);
  const std::u16string simple = file + request.suffix;
  switch (request.control) {
    case BackupControl::Default:
      // With "a" and ".bak" this gives "a.bak", then "a.bak.1", "a.bak.2".
      return {simple, simple + u".", {}, 1};
    case BackupControl::None:
    case BackupControl::Simple:
      return {simple, {}, {}, 0};
    case BackupControl::Numbered:
    case BackupControl::Existing:
      break;
  }
  const int highest = highestNumbered(path);
  // An empty stem means one try, with no number to fall back on.
  if (highest == 0 && request.control == BackupControl::Existing) {
    return {simple, {}, {}, 0};
  }
  const std::u16string stem = file + std::u16string(kNumberedStem);
  const std::u16string tail(kNumberedTail);
  // `first` already uses highest + 1, so counting resumes one further: with 3 the highest, "a.~4~"
  // is first and `next` is 5.
  return {stem + numberText(highest + 1) + tail, stem, tail, highest + 2};
}

}  // namespace cli
