#include "cli/command_line_tool.h"

#include <optional>
#include <string_view>

#include "app/update_pipeline.h"
#include "build_version.h"
#include "cli/backup_copy.h"
#include "cli/console_text.h"
#include "platform/new_file.h"
#include "platform/path_query.h"
#include "platform/text.h"
#include "platform/wait.h"

namespace cli {
namespace {

using app::kExitBadPath;
using app::kExitUpdated;
using app::kExitWouldChange;
using app::RunMode;
using app::UpdateOptions;
using app::UpdateReport;
using app::WritePlan;

#ifdef _WIN32
#define KWU_HELP_FORMS "-h | --help | /?"
#else
#define KWU_HELP_FORMS "-h | --help"
#endif

constexpr std::string_view kUsage =
    "Usage: keyword-updater [-n | --dry-run] [--check] [-q | --quiet] [-b | --backup[=SUFFIX]]\n"
    "                       [--] PATH\n"
    "       keyword-updater --list PATH\n"
    "       keyword-updater " KWU_HELP_FORMS
    " | --version\n"
    "\n"
    "Adds the dialog-layout indentation keywords to the \"Indentation\" group\n"
    "of the IDE preference file at PATH. Close the IDE first. With PATH \"-\" the\n"
    "file is read from stdin and what a real run would write goes to stdout.\n"
    "\n"
    "  -n, --dry-run  say what a real run would do: how many keywords it would\n"
    "                 add, one \"keyword before after\" line each; write nothing\n"
    "      --check    write nothing, print nothing but failures (with -n: the\n"
    "                 dry run's lines); exit 0 when a real run would write\n"
    "                 nothing, 5 when it would change the file\n"
    "  -q, --quiet    print nothing on stdout when the run succeeds\n"
    "  -b, --backup[=SUFFIX]\n"
    "                 before the file changes, keep its original bytes in\n"
    "                 PATH.bak (PATH plus SUFFIX), or the first free of\n"
    "                 PATH.bak.1, PATH.bak.2, ...; nothing is ever overwritten\n"
    "      --list     print the stored keyword list, one \"keyword before after\"\n"
    "                 line each; write nothing\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "      --         the next argument is PATH, even if it starts with \"-\"\n"
    "\n"
    "Short options may be bundled (-nq); a long option may be shortened to any\n"
    "prefix that names only it (--dry).\n"
    "\n"
    "Exit codes: 0 updated, already up to date, or only reported\n"
    "            1 keyword list missing or damaged (file untouched)\n"
    "            2 bad arguments or unusable path (also a file too large to\n"
    "              be read into memory: the message gives its size)\n"
    "            3 the file could not be written, or no backup copy could be\n"
    "              made (it keeps its bytes, unless the message says\n"
    "              otherwise), also when another program held it for\n"
    "              more than " KWU_WAIT_SECONDS_TEXT
    " seconds\n"
    "            4 the run went well but its report could not be written to\n"
    "              stdout or stderr, or with PATH \"-\" not all of its output\n"
    "              reached stdout (codes 1 to 3 take precedence)\n"
    "            5 --check: a real run would change the file\n";

constexpr std::string_view kHint = "Try 'keyword-updater --help'.\n";

enum class Request : std::uint8_t { Run, Help, Version, BadArguments };

// What one option asks for; the same for its short and its long name.
enum class Option : std::uint8_t { DryRun, Check, Quiet, Backup, List, Help, Version };

struct LongOption {
  std::u16string_view name;  // without the leading "--"
  Option option;
  bool takesValue;  // "--NAME=VALUE" (the value may only be attached)
};

constexpr LongOption kLongOptions[] = {
    {u"dry-run", Option::DryRun, false},  {u"check", Option::Check, false},
    {u"quiet", Option::Quiet, false},     {u"backup", Option::Backup, true},
    {u"list", Option::List, false},       {u"help", Option::Help, false},
    {u"version", Option::Version, false},
};

// The suffix of a backup copy when --backup names none.
constexpr std::u16string_view kBackupSuffix = u".bak";

std::optional<Option> shortOption(char16_t letter) {
  switch (letter) {
    case u'n':
      return Option::DryRun;
    case u'q':
      return Option::Quiet;
    case u'b':
      return Option::Backup;
    case u'h':
      return Option::Help;
    default:
      return std::nullopt;
  }
}

struct Arguments {
  Request request = Request::Run;
  RunMode mode = RunMode::Update;
  bool check = false;     // exit code 5 answers "would a run change the file?"
  bool showLines = true;  // the run's own lines (under --check, a dry run's only with -n)
  std::optional<std::u16string> backupSuffix;  // --backup: the copy's suffix
  std::u16string path;
  std::string problem;  // BadArguments: the one line naming it
};

std::string utf8(std::u16string_view text) {
  return platform::utf16ToUtf8(text);
}

bool isWindowsHelp(std::u16string_view argument) {
#ifdef _WIN32
  return argument == u"/?";
#else
  (void)argument;
  return false;
#endif
}

// What the options seen so far ask for.
struct Seen {
  bool dryRun = false;
  bool check = false;
  bool quiet = false;
  bool list = false;
  std::optional<std::u16string> backupSuffix;
  std::optional<Request> information;  // help or version, which end parsing
};

// `value`: what "--NAME=VALUE" attached, for an option that takes one.
void take(Seen& seen, Option option, std::optional<std::u16string_view> value = std::nullopt) {
  switch (option) {
    case Option::DryRun:
      seen.dryRun = true;
      break;
    case Option::Check:
      seen.check = true;
      break;
    case Option::Quiet:
      seen.quiet = true;
      break;
    case Option::Backup:
      seen.backupSuffix = std::u16string(value.value_or(kBackupSuffix));
      break;
    case Option::List:
      seen.list = true;
      break;
    case Option::Help:
      seen.information = Request::Help;
      break;
    case Option::Version:
      seen.information = Request::Version;
      break;
  }
}

struct LongMatch {
  Option option;
  std::optional<std::u16string_view> value;
};

// "--NAME" or "--NAME=VALUE": the option NAME equals, else the one option
// it is a prefix of, as getopt_long takes it. The problem line otherwise.
std::optional<LongMatch> longOption(std::u16string_view argument, std::string& problem) {
  const std::u16string_view text = argument.substr(2);
  const std::u16string_view name = text.substr(0, text.find(u'='));
  std::vector<const LongOption*> candidates;
  for (const LongOption& known : kLongOptions) {
    if (known.name == name) {
      candidates = {&known};
      break;
    }
    if (known.name.starts_with(name)) {
      candidates.push_back(&known);
    }
  }
  if (candidates.empty()) {
    problem = "unknown option '" + utf8(argument) + "'";
    return std::nullopt;
  }
  if (candidates.size() > 1) {
    problem = "option '--" + utf8(name) + "' is ambiguous; it could be";
    for (const LongOption* candidate : candidates) {
      problem += " '--" + utf8(candidate->name) + "'";
    }
    return std::nullopt;
  }
  const LongOption& found = *candidates.front();
  if (name.size() == text.size()) {
    return LongMatch{found.option, std::nullopt};
  }
  if (!found.takesValue) {
    problem = "option '--" + utf8(found.name) + "' takes no value";
    return std::nullopt;
  }
  return LongMatch{found.option, text.substr(name.size() + 1)};
}

Arguments parse(const std::vector<std::u16string>& arguments) {
  Arguments parsed;
  Seen seen;
  std::optional<std::u16string> path;
  bool endOfOptions = false;
  const auto bad = [&parsed](std::string problem) {
    parsed.request = Request::BadArguments;
    parsed.problem = std::move(problem);
    return parsed;
  };
  // -b takes no suffix of its own (as cp's does not), so a suffix typed
  // after it, attached as with sed -i.bak or as the next argument, is told
  // how to give it.
  const auto suffixHint = [](std::u16string_view suffix) {
    return "; a backup suffix is given as --backup=" + utf8(suffix);
  };
  bool bareBackup = false;           // the argument before was -b or --backup without a value
  bool pathAfterBareBackup = false;  // and the PATH so far came right after it
  for (const std::u16string& argument : arguments) {
    // A lone "-" is a path (standard input), as is everything after "--".
    const bool option = !endOfOptions && argument.size() > 1 && argument.starts_with(u"-");
    const bool afterBareBackup = bareBackup;
    bareBackup = false;
    if (!endOfOptions && isWindowsHelp(argument)) {
      seen.information = Request::Help;
    } else if (option && argument == u"--") {
      endOfOptions = true;
    } else if (option && argument.starts_with(u"--")) {
      std::string problem;
      const std::optional<LongMatch> known = longOption(argument, problem);
      if (!known) {
        return bad(problem);
      }
      take(seen, known->option, known->value);
      bareBackup = known->option == Option::Backup && !known->value;
    } else if (option) {
      // Bundled short options: "-nq" is "-n -q".
      const std::u16string_view letters = std::u16string_view(argument).substr(1);
      for (std::size_t i = 0; i < letters.size(); ++i) {
        const std::optional<Option> known = shortOption(letters[i]);
        if (!known) {
          const bool afterB = i > 0 && letters[i - 1] == u'b';
          return bad("unknown option '-" + utf8(letters.substr(i, 1)) + "'" +
                     (afterB ? suffixHint(letters.substr(i)) : std::string()));
        }
        take(seen, *known);
        if (seen.information) {
          break;
        }
      }
      bareBackup = letters.ends_with(u'b');
    } else if (path) {
      return bad("only one PATH may be given; '" + utf8(argument) + "' is a second one" +
                 (pathAfterBareBackup ? suffixHint(*path) : std::string()));
    } else {
      path = argument;
      pathAfterBareBackup = afterBareBackup;
    }
    if (seen.information) {
      parsed.request = *seen.information;
      return parsed;
    }
  }
  if (seen.list && seen.dryRun) {
    return bad("--list and --dry-run cannot be used together");
  }
  if (seen.list && seen.check) {
    return bad("--list and --check cannot be used together");
  }
  if (!path) {
    return bad("no PATH given");
  }
  if (seen.backupSuffix && seen.backupSuffix->empty()) {
    return bad("the backup suffix must not be empty");
  }
  parsed.mode = seen.list                   ? RunMode::ListOnly
                : seen.dryRun || seen.check ? RunMode::DryRun
                                            : RunMode::Update;
  parsed.check = seen.check;
  parsed.showLines = !seen.quiet && (!seen.check || seen.dryRun);
  parsed.backupSuffix = seen.backupSuffix;
  parsed.path = *path;
  return parsed;
}

// Whether closing with `status` left the file as it was read.
bool leftUnwritten(prefs::CloseStatus status) {
  switch (status) {
    case prefs::CloseStatus::ChangedOnDisk:
    case prefs::CloseStatus::HeldElsewhere:
    case prefs::CloseStatus::NoSpace:
      return true;
    case prefs::CloseStatus::Written:
    case prefs::CloseStatus::WriteFailed:
    case prefs::CloseStatus::RestoreUnflushed:
    case prefs::CloseStatus::RestoreFailed:
    case prefs::CloseStatus::ChangedWhileWriting:
      break;
  }
  return false;
}

// The road's two steps on a file, with the copy between them when one is
// asked for: made once the write is planned to change the file and before
// the rewrite counts the room, so that the copy counts against it. A copy
// that cannot be made stops the write.
UpdateReport updateWithBackup(const Arguments& parsed, const UpdateOptions& options,
                              std::optional<BackupCopy>& backup) {
  app::PreparedUpdate run;
  app::prepareUpdate(run, parsed.path, platform::queryPath(parsed.path), options);
  if (parsed.backupSuffix && app::writesFile(run)) {
    backup = makeBackupCopy(parsed.path, *parsed.backupSuffix, app::bytesAsRead(run),
                            app::openFileOf(run));
    if (!backup->made) {
      app::stopBeforeWriting(run);
      return std::move(run.report);
    }
  }
  app::finishUpdate(run);
  // A copy of a file that kept its bytes would claim a change there was
  // none of; one made when the write failed part way is the user's safety.
  if (backup && backup->made && leftUnwritten(*run.report.closed)) {
    platform::removeFile(backup->path);
    backup.reset();
  }
  return std::move(run.report);
}

}  // namespace

int runCommandLine(const std::vector<std::u16string>& arguments, const ReadInput& readInput,
                   ToolOutput& output) {
  std::string& out = output.out;
  std::string& err = output.err;
  const Arguments parsed = parse(arguments);
  switch (parsed.request) {
    case Request::Help:
      out += kUsage;
      return kExitUpdated;
    case Request::Version:
      // The GNU form: name and version, then the copyright as LICENSE
      // holds it, the licence and the warranty.
      out += "keyword-updater " KWU_VERSION
             "\n"
             "Copyright (c) 2026 KeywordUpdater contributors\n"
             "Licence MIT: see LICENSE, or LICENSE.txt in the Windows archive.\n"
             "This is free software: you are free to change and redistribute it.\n"
             "There is NO WARRANTY, to the extent permitted by law.\n";
      return kExitUpdated;
    case Request::BadArguments:
      err += "keyword-updater: " + parsed.problem + "\n" + std::string(kHint);
      return kExitBadPath;
    case Request::Run:
      break;
  }
  UpdateOptions options;
  options.mode = parsed.mode;
  std::optional<BackupCopy> backup;
  // "-": standard input in, what a real run would write out on stdout, so
  // the run's own report goes to stderr. No file, so no copy to keep.
  const bool filter = parsed.path == u"-";
  // Before anything is read: what the tool writes must not land in the
  // file it reads (the next run would read the report as keys; the bytes
  // of "-" would overwrite what is still to be read).
  const platform::StreamsAtPath onFile =
      filter ? platform::standardStreamsAtInput() : platform::standardStreamsAt(parsed.path);
  if (onFile.out || onFile.err) {
    if (!onFile.err) {
      err += outputIntoTheFile(parsed.path);
    } else if (!onFile.out) {
      out += outputIntoTheFile(parsed.path);
    }
    return kExitBadPath;
  }
  UpdateReport* report = &output.filter.report;
  UpdateReport fileReport;
  if (filter) {
    StandardInput input;
    input.result = InputRead::Failed;
    if (readInput) {
      input = readInput();
    }
    if (input.result == InputRead::Failed) {
      err += "keyword-updater: -: standard input cannot be read\n";
      return kExitBadPath;
    }
    if (input.result == InputRead::TooLarge) {
      report->path = u"-";
      report->pathState = app::PathState::TooLarge;
      report->fileSize = input.knownSize;
    } else {
      app::prepareBytes(output.filter, std::move(input.bytes), input.size, options);
    }
  } else {
    fileReport = updateWithBackup(parsed, options, backup);
    report = &fileReport;
  }
  const ConsoleText text = consoleText(*report, parsed.mode, backup);
  const bool bytesOut = filter && parsed.mode == RunMode::Update;
  if (parsed.showLines) {
    (bytesOut ? err : out) += text.out;
  }
  err += text.err;
  const int code = exitCodeOf(*report);
  if (parsed.check && code == kExitUpdated && report->plan == WritePlan::Rewrite) {
    return kExitWouldChange;
  }
  if (bytesOut && code == kExitUpdated) {
    output.bytes = app::bytesToGive(output.filter);
  }
  return code;
}

int runCommandLine(const std::vector<std::u16string>& arguments, std::string& out,
                   std::string& err) {
  ToolOutput output;
  const int code = runCommandLine(
      arguments, [] { return StandardInput{}; }, output);
  for (const std::string_view piece : output.bytes) {
    out += piece;
  }
  out += output.out;
  err += output.err;
  return code;
}

std::string outputLost(std::u16string_view reason) {
  return "keyword-updater: -: the output was lost: standard output did not take all of it (" +
         utf8(reason) + ")\n";
}

}  // namespace cli
