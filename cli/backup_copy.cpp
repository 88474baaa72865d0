#include "cli/backup_copy.h"

#include <string>

#include "platform/new_file.h"
#include "platform/text.h"

namespace cli {
namespace {

// Far more numbered copies than anyone keeps; a folder that claims every
// name is taken must not keep the run going for ever.
constexpr int kMostNumbered = 9999;

std::u16string numberText(int number) {
  const std::string digits = std::to_string(number);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string reason() {
  return platform::systemErrorText(static_cast<unsigned long>(platform::lastSystemError()));
}

}  // namespace

BackupCopy makeBackupCopy(std::u16string_view path, const BackupRequest& request,
                          std::string_view original, platform::FileHandle like) {
  BackupCopy copy;
  // Beside the file itself: a link to it may lie in a folder that anyone
  // can read.
  std::u16string itself;
  switch (platform::findFileItself(path, like, itself)) {
    case platform::FileItself::Found:
      break;
    case platform::FileItself::Replaced:
      copy.path = std::u16string(path) + request.suffix;
      copy.problem = u"the file was moved or replaced since it was read";
      return copy;
    case platform::FileItself::Failed:
      copy.path = std::u16string(path) + request.suffix;
      copy.problem = reason();
      return copy;
  }
  const BackupNames names = backupNames(itself, request);
  const std::u16string& first = names.first;
  copy.path = first;
  // Written, given its access and times (a write would move the time on)
  // and flushed to the device while it has no name anyone would take for
  // a copy: a run that ends at any moment leaves none half made.
  platform::NewFile made;
  if (!platform::beginNewFile(first, like, made)) {
    copy.problem = reason();
    return copy;
  }
  if (!platform::writeAll(made.file, original.data(), original.size()) ||
      !platform::finishNewFile(made, like) || !platform::flushToDisk(made.file) ||
      !platform::fileStateOf(made.file, copy.file)) {
    copy.problem = reason();
    platform::closeNewFile(made);
    return copy;
  }
  // Then the first free name; one taken meanwhile is passed over, never
  // replaced.
  platform::Naming naming = platform::Naming::NameTaken;
  const int tries = names.stem.empty() ? 1 : kMostNumbered + 1;
  for (int n = 0; n < tries && naming == platform::Naming::NameTaken; ++n) {
    copy.path = n == 0 ? first : names.stem + numberText(names.next + n - 1) + names.tail;
    naming = platform::nameNewFile(made, copy.path);
  }
  switch (naming) {
    case platform::Naming::Named:
      break;
    case platform::Naming::NameTaken:
      copy.problem = tries == 1 ? u"the name is taken" : u"every name up to this one is taken";
      break;
    case platform::Naming::TakenOver:
      copy.problem = u"the name was taken over by someone else";
      break;
    case platform::Naming::Failed:
      copy.problem = reason();
      break;
  }
  if (naming == platform::Naming::Named) {
    // Asked again: where the file system makes a file's index of its entry
    // in the folder (FAT on Windows), the new name gives it a new one.
    platform::fileStateOf(made.file, copy.file);
  }
  platform::closeNewFile(made);
  if (naming != platform::Naming::Named) {
    return copy;
  }
  // The folder that now names it, to the device.
  if (!platform::flushFolderOf(copy.path)) {
    copy.problem = reason();
    // Never a copy that could not be finished.
    platform::removeNewFile(copy.path, copy.file);
    return copy;
  }
  copy.made = true;
  return copy;
}

bool removeBackupCopy(const BackupCopy& copy) {
  return platform::removeNewFile(copy.path, copy.file);
}

}  // namespace cli
