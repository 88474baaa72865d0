#include "cli/backup_copy.h"

#include <string>

#include "platform/new_file.h"
#include "platform/system_error.h"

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

BackupCopy makeBackupCopy(std::u16string_view path, std::u16string_view suffix,
                          std::string_view original, platform::FileHandle like) {
  BackupCopy copy;
  const std::u16string first = std::u16string(path) + std::u16string(suffix);
  platform::FileHandle file;
  for (int number = 0; number <= kMostNumbered; ++number) {
    copy.path = number == 0 ? first : first + u"." + numberText(number);
    const platform::NewFile result = platform::createNewFile(copy.path, like, file);
    if (result == platform::NewFile::Created) {
      break;
    }
    if (result == platform::NewFile::Failed) {
      copy.problem = reason();
      return copy;
    }
  }
  if (!platform::isOpen(file)) {
    copy.path = first + u"." + numberText(kMostNumbered);
    copy.problem = u"every name up to this one is taken";
    return copy;
  }
  // Its access and times once the bytes are in (a write would move the
  // time on), then the file and the folder that now names it to the
  // device.
  bool done = platform::writeAll(file, original.data(), original.size()) &&
              platform::finishNewFile(file, like) && platform::flushToDisk(file);
  if (!done) {
    copy.problem = reason();
  }
  platform::closeFile(file);
  if (done && !platform::flushFolderOf(copy.path)) {
    copy.problem = reason();
    done = false;
  }
  if (!done) {
    // Never a copy that could not be finished.
    platform::removeFile(copy.path);
    return copy;
  }
  copy.made = true;
  return copy;
}

}  // namespace cli
