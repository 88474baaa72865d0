/*
 * Turns the command line into one run and collects its text and exit code without touching the
 * standard streams. The arguments are parsed into a request first; help, version and bad arguments
 * are answered at once, before a path is looked at. A real request goes to the update pipeline,
 * and the report that comes back is used twice, for the console text and for the exit code. Text
 * is appended to the caller's strings, so writing it out, and noticing that this failed, stays
 * with the caller.
 */
#include "app/command_line_tool.h"

#include <optional>
#include <string_view>

#include "app/outcome_texts.h"
#include "app/update_pipeline.h"
#include "platform/text.h"

#ifndef KWU_VERSION
// Must be a string literal: the version line joins it to its neighbours at compile time.
#define KWU_VERSION "0.0.0"
#endif

namespace app {
namespace {

#ifdef _WIN32
#define KWU_HELP_FORMS "-h | --help | /?"
#else
#define KWU_HELP_FORMS "-h | --help"
#endif

constexpr std::string_view kUsage =
    "Usage: keyword-updater [-n | --dry-run] PATH\n"
    "       keyword-updater --list PATH\n"
    "       keyword-updater " KWU_HELP_FORMS
    " | --version\n"
    "\n"
    "Adds the dialog-layout indentation keywords to the \"Indentation\" group\n"
    "of the IDE preference file at PATH. Close the IDE first.\n"
    "\n"
    "  -n, --dry-run  say what a real run would do: how many keywords it would\n"
    "                 add, one \"keyword before after\" line each; write nothing\n"
    "      --list     print the stored keyword list, one \"keyword before after\"\n"
    "                 line each; write nothing\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "      --         the next argument is PATH, even if it starts with \"-\"\n"
    "\n"
    "Exit codes: 0 updated, already up to date, or only reported\n"
    "            1 keyword list missing or damaged (file untouched)\n"
    "            2 bad arguments or unusable path\n"
    "            3 the file could not be written (it keeps its bytes, unless\n"
    "              the message says otherwise)\n"
    "            4 the run went well but its report could not be written to\n"
    "              stdout or stderr (codes 1 to 3 take precedence)\n";

constexpr std::string_view kHint = "Try 'keyword-updater --help'.\n";

enum class Request : std::uint8_t { Run, Help, Version, BadArguments };

// `mode` and `path` are filled in only when `request` ends as Run; for the other requests they
// keep their defaults and must not be used.
struct Arguments {
  Request request = Request::Run;
  RunMode mode = RunMode::Update;
  std::u16string path;
  std::string problem;  // BadArguments: the one line naming it
};

std::string utf8(std::u16string_view text) {
  return platform::utf16ToUtf8(text);
}

// On Windows "/?" counts as help although it has no leading dash, which is why parse asks this
// function as well as testing for "-".
bool isHelp(std::u16string_view argument) {
#ifdef _WIN32
  if (argument == u"/?") {
    return true;
  }
#endif
  return argument == u"-h" || argument == u"--help";
}

// Reads left to right, and the first help, version or error ends the parse. So "--list -n --help"
// shows the help, because the clash of modes is checked only after the loop, while "--bogus
// --help" reports the unknown option.
Arguments parse(const std::vector<std::u16string>& arguments) {
  Arguments parsed;
  bool dryRun = false;
  bool list = false;
  std::optional<std::u16string> path;
  bool endOfOptions = false;
  // Returns a copy of `parsed`, so that an error can be recorded and returned in one statement.
  const auto bad = [&parsed](std::string problem) {
    parsed.request = Request::BadArguments;
    parsed.problem = std::move(problem);
    return parsed;
  };
  for (const std::u16string& argument : arguments) {
    // A lone "-" is too short to be an option and is taken as PATH. After "--" nothing is an
    // option any more, so "-- -n" names a file called "-n".
    const bool option =
        !endOfOptions && argument.size() > 1 && (argument.starts_with(u"-") || isHelp(argument));
    if (option && isHelp(argument)) {
      parsed.request = Request::Help;
      return parsed;
    }
    if (option && argument == u"--version") {
      parsed.request = Request::Version;
      return parsed;
    }
    if (option && (argument == u"-n" || argument == u"--dry-run")) {
      dryRun = true;
    } else if (option && argument == u"--list") {
      list = true;
    } else if (option && argument == u"--") {
      endOfOptions = true;
    } else if (option) {
      return bad("unknown option '" + utf8(argument) + "'");
    } else if (path) {
      return bad("only one PATH may be given; '" + utf8(argument) + "' is a second one");
    } else {
      path = argument;
    }
  }
  if (dryRun && list) {
    return bad("--list and --dry-run cannot be used together");
  }
  // The optional tells "no PATH" from an empty one: an argument of "" counts as given and is
  // passed on.
  if (!path) {
    return bad("no PATH given");
  }
  // Both flags cannot be set here, so the order of the two tests decides nothing.
  parsed.mode = list ? RunMode::ListOnly : dryRun ? RunMode::DryRun : RunMode::Update;
  parsed.path = *path;
  return parsed;
}

}  // namespace

// The tests follow the order of a run: the merge result means something only once the file was
// readable, and the plan only once the merge succeeded.
int exitCodeOf(const UpdateReport& report) {
  if (report.pathState != PathState::Readable) {
    return kExitBadPath;
  }
  if (report.merge.result != MergeResult::Success) {
    return kExitBadList;
  }
  // The mode is not asked, so a dry run on a file planned as read-only also ends with 3.
  if (report.plan == WritePlan::ReadOnly) {
    return kExitNotWritten;
  }
  switch (report.fate) {
    case FileFate::NotWritten:
    case FileFate::Written:
      return kExitUpdated;
    case FileFate::ReadOnly:
    case FileFate::ChangedOnDisk:
    case FileFate::NoSpace:
    case FileFate::WriteFailed:
    case FileFate::RestoreUnflushed:
    case FileFate::RestoreFailed:
      break;
  }
  return kExitNotWritten;
}

int runCommandLine(const std::vector<std::u16string>& arguments, std::string& out,
                   std::string& err) {
  const Arguments parsed = parse(arguments);
  switch (parsed.request) {
    case Request::Help:
      out += kUsage;
      return kExitUpdated;
    case Request::Version:
      out += "keyword-updater " KWU_VERSION "\n";
      return kExitUpdated;
    case Request::BadArguments:
      err += "keyword-updater: " + parsed.problem + "\n" + std::string(kHint);
      return kExitBadPath;
    case Request::Run:
      break;
  }
  UpdateOptions options;
  options.mode = parsed.mode;
  const UpdateReport report = updateFile(parsed.path, options);
  const ConsoleText text = consoleText(report, parsed.mode);
  out += text.out;
  err += text.err;
  return exitCodeOf(report);
}

}  // namespace app
