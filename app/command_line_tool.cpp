#include "app/command_line_tool.h"

#include "app/decimal.h"
#include "app/keyword_merge.h"
#include "desktop/file_size.h"
#include "platform/text.h"
#include "prefs/preference_store.h"

#ifndef KWU_VERSION
#define KWU_VERSION "0.0.0"
#endif

namespace app {
namespace {

constexpr std::string_view kUsage =
    "Usage: keyword-updater [--dry-run] PATH\n"
    "       keyword-updater --help | --version\n"
    "\n"
    "Adds the dialog-layout indentation keywords to the \"Indentation\" group\n"
    "of the IDE preference file at PATH. Close the IDE first.\n"
    "\n"
    "  --dry-run  merge and report, list the keywords that would be added,\n"
    "             and leave the file untouched\n"
    "\n"
    "Exit codes: 0 updated, 1 keyword list missing or damaged,\n"
    "            2 bad arguments or unusable path, 3 file could not be written\n";

std::string utf8(std::u16string_view text) {
  return platform::utf16ToUtf8(text);
}

// The outcome's text uses CR LF between lines; a terminal wants "\n".
std::string asLines(std::u16string_view title, std::u16string_view text) {
  std::string body = utf8(text);
  std::string lines = utf8(title) + "\n";
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
      continue;
    }
    lines += body[i];
  }
  return lines + "\n";
}

std::string pathProblem(std::u16string_view path, std::string_view reason) {
  return "keyword-updater: " + utf8(path) + ": " + std::string(reason) + "\n";
}

}  // namespace

int runCommandLine(const std::vector<std::u16string>& arguments, std::string& out,
                   std::string& err) {
  bool dryRun = false;
  std::optional<std::u16string> path;
  bool endOfOptions = false;
  for (const std::u16string& argument : arguments) {
    if (!endOfOptions && argument == u"--help") {
      out += kUsage;
      return kExitUpdated;
    }
    if (!endOfOptions && argument == u"--version") {
      out += "keyword-updater " KWU_VERSION "\n";
      return kExitUpdated;
    }
    if (!endOfOptions && argument == u"--dry-run") {
      dryRun = true;
    } else if (!endOfOptions && argument == u"--") {
      endOfOptions = true;
    } else if (!endOfOptions && argument.starts_with(u"-") && argument.size() > 1) {
      err += "keyword-updater: unknown option " + utf8(argument) + "\n" + std::string(kUsage);
      return kExitBadPath;
    } else if (path) {
      err += "keyword-updater: only one PATH may be given\n" + std::string(kUsage);
      return kExitBadPath;
    } else {
      path = argument;
    }
  }
  if (!path) {
    err += std::string(kUsage);
    return kExitBadPath;
  }

  const std::int64_t size = desktop::fileSize(*path);
  if (size == -1) {
    err += pathProblem(*path, "no such file");
    return kExitBadPath;
  }
  if (size == -2) {
    err += pathProblem(*path, "is a folder, not a preference file");
    return kExitBadPath;
  }
  if (size == 0) {
    err += pathProblem(*path, "is empty (or not a regular file), not a preference file");
    return kExitBadPath;
  }

  prefs::PreferenceStore store;
  if (!prefs::open(store, *path)) {
    prefs::closeWithoutWriting(store);
    err += pathProblem(*path, "cannot be opened or read");
    return kExitBadPath;
  }

  const MergeOutcome outcome = mergeKeywords(store);
  if (outcome.result != MergeResult::Success) {
    prefs::closeWithoutWriting(store);
    err += asLines(outcome.title, outcome.text);
    return kExitBadList;
  }

  if (dryRun) {
    prefs::closeWithoutWriting(store);
    out += asLines(outcome.title, outcome.text);
    out +=
        "Dry run: the file was not changed. Keywords that would be added (keyword, before, "
        "after):\n";
    for (const KeywordEntry& entry : outcome.addedKeywords) {
      out += utf8(entry.keyword) + " " + utf8(decimal(entry.before)) + " " +
             utf8(decimal(entry.after)) + "\n";
    }
    return kExitUpdated;
  }

  if (prefs::isReadOnly(store)) {
    prefs::closeWithoutWriting(store);
    err += pathProblem(*path,
                       "can only be opened for reading (write-protected, or held open by another "
                       "program such as the IDE); nothing was changed");
    return kExitNotWritten;
  }

  switch (prefs::close(store)) {
    case prefs::CloseStatus::Written:
    case prefs::CloseStatus::NothingToWrite:
      out += asLines(outcome.title, outcome.text);
      return kExitUpdated;
    case prefs::CloseStatus::ReadOnly:
      err += pathProblem(*path, "can only be opened for reading; nothing was changed");
      return kExitNotWritten;
    case prefs::CloseStatus::ChangedOnDisk:
    case prefs::CloseStatus::NoSpace:
    case prefs::CloseStatus::WriteFailed:
    case prefs::CloseStatus::RestoreUnflushed:
      err += pathProblem(*path, "could not be written; the file is unchanged");
      return kExitNotWritten;
    case prefs::CloseStatus::RestoreFailed:
      err +=
          pathProblem(*path, "could not be written, and restoring its original content failed too");
      return kExitNotWritten;
  }
  return kExitNotWritten;
}

}  // namespace app
