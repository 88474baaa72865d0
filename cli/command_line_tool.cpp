#include "cli/command_line_tool.h"

#include <getopt.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "build_version.h"
#include "cli/backup_copy.h"
#include "cli/backup_names.h"
#include "cli/console_text.h"
#include "platform/native_path.h"
#include "platform/path_query.h"
#include "platform/text.h"
#include "platform/file_io.h"
#include "platform/utf_codec.h"
#include "update/diff_text.h"
#include "update/update.h"

namespace cli {
namespace {

using update::kExitBadPath;
using update::kExitUpdated;
using update::kExitWouldChange;
using update::Report;
using update::RunMode;
using update::UpdateOptions;

#ifdef _WIN32
#define KWU_HELP_FORMS "-h | --help | /?"
#else
#define KWU_HELP_FORMS "-h | --help"
#endif

constexpr std::string_view kUsage =
    "Usage: keyword-updater [-n | --dry-run] [--check] [-q | --quiet]\n"
    "                       [-b | --backup[=CONTROL]] [-S SUFFIX] [--diff] [--] PATH...\n"
    "       keyword-updater --list PATH...\n"
    "       keyword-updater " KWU_HELP_FORMS
    " | --version\n"
    "\n"
    "Adds the dialog-layout indentation keywords to the \"Indentation\" group\n"
    "of each IDE preference file PATH, one after the other. Close the IDE first.\n"
    "Each file gets one line as soon as it is done, \"keyword-updater: PATH: \"\n"
    "and what became of it: on stdout when it went well (\"added N keywords\",\n"
    "\"already up to date\"), on stderr what went wrong. With PATH \"-\" (given\n"
    "alone) the file is read from stdin, what a real run would write goes to\n"
    "stdout and the line to stderr.\n"
    "\n"
    "  -n, --dry-run  say what a real run would do (\"would add N keywords\"),\n"
    "                 then one \"keyword before after\" line for each keyword it\n"
    "                 would add; write nothing\n"
    "      --check    write nothing; say whether a real run would rewrite each\n"
    "                 file (with -n or --diff: their lines); exit 0 when a real\n"
    "                 run would write nothing, 5 when it would change a file\n"
    "  -q, --quiet    print nothing on stdout, and no line when a wait for\n"
    "                 another program begins; failures still go to stderr\n"
    "  -b, --backup[=CONTROL]\n"
    "                 before a file changes, keep its original bytes in a new\n"
    "                 file beside it: PATH.bak, or the first free of PATH.bak.1,\n"
    "                 PATH.bak.2, ...; nothing is ever overwritten. CONTROL,\n"
    "                 as cp reads it:\n"
    "                   none, off      no copy\n"
    "                   numbered, t    PATH.~N~, N one above the highest there\n"
    "                   existing, nil  numbered if PATH has numbered copies,\n"
    "                                  else simple\n"
    "                   simple, never  PATH.bak alone; when that name is taken,\n"
    "                                  no copy and no write (cp replaces it)\n"
    "  -S, --suffix=SUFFIX\n"
    "                 SUFFIX in place of .bak (cp's is ~); implies -b. The\n"
    "                 older --backup=SUFFIX is still read for a SUFFIX that\n"
    "                 does not begin with a letter; -S is the form to use\n"
    "      --diff     say what a real run would change as a unified diff of the\n"
    "                 file's lines (3 lines of context), after a line for each\n"
    "                 change no line shows (line ends that become CR LF, the\n"
    "                 byte-order mark added); write nothing; exit 0, or with\n"
    "                 the --check option 5 when a file would change\n"
    "      --list     print the stored keyword list, one \"keyword before after\"\n"
    "                 line each; write nothing\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "      --         the next arguments are PATHs, even if they start with \"-\"\n"
    "\n"
    "Short options may be bundled (-nq); a long option may be shortened to any\n"
    "prefix that names only it (--dry), and so may CONTROL (--backup=nu).\n"
    "Options apply to every PATH. No setting is read from the environment\n"
    "(cp's VERSION_CONTROL and SIMPLE_BACKUP_SUFFIX included).\n"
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
    "              reached stdout (also when the reader stopped reading)\n"
    "            5 --check: a real run would change a file\n"
    "With several PATHs one failure does not stop the others; the exit code is\n"
    "the most serious of them, in the order 3, 2, 1, 5, 4, 0.\n";

constexpr std::string_view kHint = "Try 'keyword-updater --help'.\n";

enum class Request : std::uint8_t { Run, Help, Version, BadArguments };

// getopt_long's codes of the long options that have no letter.
enum : int { kCheck = 256, kList, kVersion, kDiff };

// The letters, after "-": every argument comes back in the order given,
// a PATH as 1, so that "/?" and a PATH right after a bare -b can be told by
// position. Options still count after a PATH, as GNU tools take them
// (not "+", POSIX order: "PATH -h" asks for help), and POSIXLY_CORRECT
// in the environment changes nothing.
constexpr char kOptionString[] = "-nqbS:h";

const option kLongOptions[] = {
    {"dry-run", no_argument, nullptr, 'n'},
    {"check", no_argument, nullptr, kCheck},
    {"diff", no_argument, nullptr, kDiff},
    {"quiet", no_argument, nullptr, 'q'},
    {"backup", optional_argument, nullptr, 'b'},
    {"suffix", required_argument, nullptr, 'S'},
    {"list", no_argument, nullptr, kList},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// A PATH right after a bare -b or --backup, which may be a suffix or a
// control word the user meant for it.
struct SuffixCandidate {
  std::size_t path = 0;     // its index in Arguments::paths
  std::string_view option;  // "-b" or "--backup"
};

struct Arguments {
  Request request = Request::Run;
  RunMode mode = RunMode::Update;
  bool check = false;  // exit code 5 answers "would a run change the file?"
  Wording wording = Wording::RealRun;
  bool quiet = false;  // -q: nothing on stdout, nor the line that says a wait began
  std::optional<BackupRequest> backup;  // -b, --backup, -S: the copy asked for
  std::vector<std::u16string> paths;
  std::optional<SuffixCandidate> suffixCandidate;
  std::string problem;  // BadArguments: the one line naming it
};

std::string utf8(std::u16string_view text) {
  return platform::utf16ToUtf8(text);
}

// An argument as getopt_long reads it: natively its own bytes, on Windows
// its UTF-8 form.
std::string optionBytes(std::u16string_view argument) {
#ifdef _WIN32
  return utf8(argument);
#else
  return platform::nativePathBytes(argument);
#endif
}

bool startsWithLetter(std::u16string_view text) {
  return !text.empty() &&
         ((text[0] >= u'a' && text[0] <= u'z') || (text[0] >= u'A' && text[0] <= u'Z'));
}

bool isWindowsHelp(std::u16string_view argument) {
#ifdef _WIN32
  return argument == u"/?";
#else
  (void)argument;
  return false;
#endif
}

// -b takes no value of its own (as cp's does not), so a suffix or a
// control typed after it, attached as with sed -i.bak or as the next
// argument, is told how to give it, quoted as a shell would need it.
std::string suffixHint(std::u16string_view suffix) {
  return "; a backup suffix is given as --suffix=" + shownPath(suffix);
}

std::string controlHint(std::u16string_view word) {
  return "; a backup control is given as --backup=" + shownPath(word);
}

// The line for what getopt_long refused (its '?'), from its optopt: the
// code of a long option given a value it takes none of; 0 for a long
// option whose NAME ("--NAME" or "--NAME=VALUE") begins no option's name
// or several's; else the letter it does not know, `letters` letters into
// the bundle `argument`. Its own messages are off; these are ours, and
// name what was typed quoted (shownArgument).
std::string refusedOption(int code, std::u16string_view argument, std::size_t letters,
                          bool afterB) {
  std::string candidates;
  // A long option's NAME: of "--NAME=VALUE", what comes before the "=".
  const std::u16string_view text = argument.substr(2);
  const std::size_t nameLength = std::min(text.find(u'='), text.size());
  const std::string name = utf8(text.substr(0, nameLength));
  for (const option* known = kLongOptions; known->name != nullptr; ++known) {
    if (known->val == code && known->has_arg == required_argument) {
      return "option '" +
             (argument.starts_with(u"--") ? "--" + std::string(known->name)
                                          : "-" + std::string(1, static_cast<char>(code))) +
             "' needs a value";
    }
    if (known->val == code) {
      return "option '--" + std::string(known->name) + "' takes no value";
    }
    if (std::string_view(known->name).starts_with(name)) {
      candidates += " '--" + std::string(known->name) + "'";
    }
  }
  if (code == 0) {
    return candidates.empty() ? "unknown option " + shownArgument(argument)
                              : "option " + shownArgument(argument.substr(0, 2 + nameLength)) +
                                    " is ambiguous; it could be" + candidates;
  }
  // The letters before it are ASCII, so it is as far into the argument as
  // into its bytes. The letter is one character, or the one unit that
  // stands for a byte that is not UTF-8.
  const std::u16string_view rest = argument.substr(1 + letters);
  const std::u16string letter(rest.substr(0, platform::decodeUtf16(rest, 0).length));
  return "unknown option " + shownArgument(u"-" + letter) +
         (afterB ? suffixHint(rest) : std::string());
}

// The options, read by the system's getopt_long over the arguments'
// bytes; the PATHs are taken from `arguments` themselves, by position, so
// that each stays exactly as given.
Arguments parse(const std::vector<std::u16string>& arguments) {
  Arguments parsed;
  const auto bad = [&parsed](std::string problem) {
    parsed.request = Request::BadArguments;
    parsed.problem = std::move(problem);
    return parsed;
  };
  std::vector<std::string> bytes{"keyword-updater"};
  for (const std::u16string& argument : arguments) {
    bytes.push_back(optionBytes(argument));
  }
  std::vector<char*> argv;
  for (std::string& argument : bytes) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  bool dryRun = false;
  bool diff = false;
  bool list = false;
  // Where getopt_long reads: its index of the argument (argv[0] is the
  // program) and the letters of it it has given so far, in a bundle.
  int at = 1;
  std::size_t letters = 0;
  std::string_view bareBackup;  // what it gave last was -b or --backup without a value
  // An option's value as given, not as bytes: in the argument it was read
  // from, after "--NAME=" or the letters of a bundle, which are ASCII, so
  // as far into the argument as into its bytes; else the whole argument
  // after it.
  const auto valueOf = [&](const char* value) {
    const char* const read = argv[static_cast<std::size_t>(at)];
    const std::u16string& argument = arguments[static_cast<std::size_t>(at - 1)];
    return value >= read && value <= read + bytes[static_cast<std::size_t>(at)].size()
               ? argument.substr(static_cast<std::size_t>(value - read))
               : arguments[static_cast<std::size_t>(at)];
  };
  opterr = 0;
  optind = 0;  // a fresh scan, whatever an earlier one left
  for (;;) {
    int longIndex = -1;  // set only for a long option
    const int found = getopt_long(static_cast<int>(bytes.size()), argv.data(), kOptionString,
                                  kLongOptions, &longIndex);
    if (found == -1) {
      break;
    }
    const std::u16string_view argument = arguments[static_cast<std::size_t>(at - 1)];
    const std::string_view afterBareBackup = std::exchange(bareBackup, {});
    switch (found) {
      case 1:
        if (isWindowsHelp(argument)) {
          parsed.request = Request::Help;
          return parsed;
        }
        if (!afterBareBackup.empty()) {
          parsed.suffixCandidate = SuffixCandidate{parsed.paths.size(), afterBareBackup};
        }
        parsed.paths.emplace_back(argument);
        break;
      case 'n':
        dryRun = true;
        break;
      case 'q':
        parsed.quiet = true;
        break;
      case kCheck:
        parsed.check = true;
        break;
      case kList:
        list = true;
        break;
      case kDiff:
        diff = true;
        break;
      case 'b':
        if (!parsed.backup) {
          parsed.backup.emplace();
        }
        if (optarg == nullptr) {
          bareBackup = longIndex >= 0 ? "--backup" : "-b";
        } else if (const std::u16string value = valueOf(optarg); startsWithLetter(value)) {
          // A word, as cp reads it; a letter can only begin one.
          const ControlWord word = readControlWord(value);
          if (!word.control) {
            return bad(word.ambiguous ? "backup control '" + utf8(value) +
                                            "' is ambiguous; it could be " + controlWords(value)
                                      : "unknown backup control '" + utf8(value) + "' (" +
                                            controlWords() + ")" + suffixHint(value));
          }
          parsed.backup->control = *word.control;
        } else {
          // The older spelling of a suffix, which no control word begins
          // like.
          parsed.backup->suffix = value;
        }
        break;
      case 'S':
        if (!parsed.backup) {
          parsed.backup.emplace();
        }
        parsed.backup->suffix = valueOf(optarg);
        break;
      case 'h':
        parsed.request = Request::Help;
        return parsed;
      case kVersion:
        parsed.request = Request::Version;
        return parsed;
      default:
        // '?'; the hint after -b only within its own bundle.
        return bad(
            refusedOption(optopt, argument, letters, letters > 0 && !afterBareBackup.empty()));
    }
    // Still in a bundle while getopt_long's index stays where it was.
    if (optind == at) {
      ++letters;
    } else {
      at = optind;
      letters = 0;
    }
  }
  // After "--": PATHs only.
  parsed.paths.insert(parsed.paths.end(), arguments.begin() + (optind - 1), arguments.end());
  // The first of these that holds is the one line said.
  const std::pair<bool, const char*> refusals[] = {
      {list && dryRun, "--list and --dry-run cannot be used together"},
      {list && parsed.check, "--list and --check cannot be used together"},
      {list && diff, "--list and --diff cannot be used together"},
      {parsed.paths.empty(), "no PATH given"},
      {parsed.paths.size() > 1 &&
           std::find(parsed.paths.begin(), parsed.paths.end(), u"-") != parsed.paths.end(),
       "PATH '-' (standard input) must be the only PATH"},
      {parsed.backup && parsed.backup->suffix.empty(), "the backup suffix must not be empty"},
  };
  for (const auto& [refused, problem] : refusals) {
    if (refused) {
      return bad(problem);
    }
  }
  // --diff is a dry run of its own, which -n does not change.
  parsed.mode = list                     ? RunMode::ListOnly
                : diff                   ? RunMode::Preview
                : dryRun || parsed.check ? RunMode::DryRun
                                         : RunMode::Update;
  parsed.wording = diff     ? Wording::Preview
                   : dryRun ? Wording::DryRun
                   : parsed.check ? Wording::Check
                                  : Wording::RealRun;
  return parsed;
}

// The PATH after a bare -b that names nothing and looks like a suffix
// (".orig", "~"), when other PATHs follow: the user most likely meant
// --backup=SUFFIX, so nothing is done. The problem line, or empty.
std::string suffixMistaken(const Arguments& parsed) {
  if (!parsed.suffixCandidate || parsed.paths.size() < 2) {
    return {};
  }
  const std::u16string& path = parsed.paths[parsed.suffixCandidate->path];
  const bool control = isControlWord(path);
  if (!(control || path.starts_with(u'.') || path.starts_with(u'~')) ||
      platform::queryPath(path).end != update::Outcome::Missing) {
    return {};
  }
  return shownPath(path) + ": names no file, and comes right after " +
         std::string(parsed.suffixCandidate->option) +
         (control ? controlHint(path) : suffixHint(path));
}

// A suffix that would put the copy in another folder than the file's
// (a path separator: natively "/", on Windows "\\" too; or ".."), refused
// before anything is done. The problem line, or empty.
std::string suffixMisplaced(const Arguments& parsed) {
  if (!parsed.backup) {
    return {};
  }
  const std::u16string& suffix = parsed.backup->suffix;
#ifdef _WIN32
  const std::u16string_view separators = u"/\\";
#else
  const std::u16string_view separators = u"/";
#endif
  if (suffix.find_first_of(separators) != std::u16string::npos) {
    return "the backup suffix must not hold a path separator";
  }
  if (suffix.find(u"..") != std::u16string::npos) {
    return "the backup suffix must not hold \"..\"";
  }
  return {};
}

// Whether the write ended with the file as it was read.
bool leftUnwritten(update::Outcome outcome) {
  return outcome == update::Outcome::ChangedOnDisk || outcome == update::Outcome::Held ||
         outcome == update::Outcome::NoSpace || outcome == update::Outcome::TooLarge ||
         outcome == update::Outcome::WriteFailed;
}

// The road's two steps on a file, with the copy between them when one is
// asked for: made once the write is planned to change the file and before
// the rewrite counts the room, so that the copy counts against it. A copy
// that cannot be made stops the write.
Report updateWithBackup(const Arguments& parsed, std::u16string_view path,
                        const UpdateOptions& options, std::optional<BackupCopy>& backup) {
  update::Update run;
  update::prepareUpdate(run, path, platform::queryPath(path), options);
  if (parsed.backup && parsed.backup->control != BackupControl::None && update::writesFile(run)) {
    backup = makeBackupCopy(path, *parsed.backup, update::bytesAsRead(run), update::openFileOf(run));
    if (!backup->made) {
      update::abandonUpdate(run);
      run.report.outcome = update::Outcome::NoBackup;
      return std::move(run.report);
    }
  }
  const bool writes = update::writesFile(run);
  update::commitUpdate(run);
  // A copy of a file that kept its bytes would claim a change there was
  // none of; one made when the write failed part way is the user's safety,
  // and the report names it (one that could not be removed, too).
  if (writes && backup && backup->made && leftUnwritten(run.report.outcome) &&
      removeBackupCopy(*backup)) {
    backup.reset();
  }
  return std::move(run.report);
}

// --diff: the road's first step alone, then the lines it would change as
// `diff`, and the file let go unwritten.
Report previewUpdate(std::u16string_view path, const UpdateOptions& options, std::string& diff) {
  update::Update run;
  update::prepareUpdate(run, path, platform::queryPath(path), options);
  if (const document::LineChanges* lines = update::previewOf(run)) {
    diff = update::diffText(shownPath(path), *lines);
  }
  update::abandonUpdate(run);
  return std::move(run.report);
}

// Text for a stream: to the speaker at once when there is one, else kept.
void speak(ToolOutput& output, Channel channel, std::string& text) {
  if (output.speaker.say != nullptr && !text.empty()) {
    output.speaker.say(output.speaker.context, channel, text);
    text.clear();
  }
}

// What the wait's notice needs to say its line.
struct WaitLine {
  ToolOutput* output;
  std::u16string_view path;
};

void sayWaiting(void* context) {
  const WaitLine& wait = *static_cast<const WaitLine*>(context);
  std::string line = "keyword-updater: waiting for another program to let go of " +
                     shownPath(wait.path) + ", up to " KWU_WAIT_SECONDS_TEXT " seconds\n";
  if (wait.output->speaker.say != nullptr) {
    wait.output->speaker.say(wait.output->speaker.context, Channel::Err, line);
  } else {
    wait.output->err += line;
  }
}

int exitCodeOfRun(const Arguments& parsed, const Report& report) {
  const int code = exitCodeOf(report);
  if (parsed.check && code == kExitUpdated && report.outcome == update::Outcome::WouldRewrite) {
    return kExitWouldChange;
  }
  return code;
}

// One file, its lines said once it is done with.
int runOnFile(const Arguments& parsed, std::u16string_view path, ToolOutput& output) {
  UpdateOptions options;
  options.mode = parsed.mode;
  WaitLine wait{&output, path};
  if (!parsed.quiet) {
    options.onWait = {sayWaiting, &wait};
  }
  std::optional<BackupCopy> backup;
  std::string diff;
  const Report report = parsed.mode == RunMode::Preview
                            ? previewUpdate(path, options, diff)
                            : updateWithBackup(parsed, path, options, backup);
  const ConsoleText text = consoleText(report, parsed.wording, backup);
  if (!parsed.quiet) {
    output.out += diff + text.out;
  }
  output.err += text.err;
  speak(output, Channel::Out, output.out);
  speak(output, Channel::Err, output.err);
  return exitCodeOfRun(parsed, report);
}

// "-": standard input in, what a real run would write out on stdout, so
// the run's own report goes to stderr. No file, so no copy to keep, and
// the report waits for the bytes: the caller writes both.
int runOnInput(const Arguments& parsed, const ReadInput& readInput, ToolOutput& output) {
  std::string& out = output.out;
  std::string& err = output.err;
  UpdateOptions options;
  options.mode = parsed.mode;
  // Before anything is read: the bytes of "-" must not overwrite what is
  // still to be read.
  const platform::StreamsAtPath onFile = platform::standardStreamsAtInput();
  if (onFile.out || onFile.err) {
    if (!onFile.err) {
      err += outputIntoTheFile(u"-");
    } else if (!onFile.out) {
      out += outputIntoTheFile(u"-");
    }
    return kExitBadPath;
  }
  Report& report = output.filter.report;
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
    report.path = u"-";
    report.outcome = update::Outcome::TooLarge;
    report.size = input.knownSize;
  } else {
    update::prepareBytes(output.filter, std::move(input.bytes), input.size, options);
  }
  if (const document::LineChanges* lines = update::previewOf(output.filter)) {
    if (!parsed.quiet) {
      out += update::diffText("-", *lines);
    }
    update::abandonUpdate(output.filter);
  }
  const ConsoleText text = consoleText(report, parsed.wording);
  const bool bytesOut = parsed.mode == RunMode::Update;
  if (!parsed.quiet) {
    (bytesOut ? err : out) += text.out;
  }
  err += text.err;
  const int code = exitCodeOfRun(parsed, report);
  if (bytesOut && code == kExitUpdated) {
    output.bytes = update::bytesToGive(output.filter);
  }
  return code;
}

// The rank of an exit code in moreSerious's order; higher is more serious.
int seriousness(int code) {
  switch (code) {
    case update::kExitNotWritten:
      return 5;
    case kExitBadPath:
      return 4;
    case update::kExitBadList:
      return 3;
    case kExitWouldChange:
      return 2;
    case update::kExitReportLost:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

int moreSerious(int first, int second) {
  return seriousness(second) > seriousness(first) ? second : first;
}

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
  const std::string misplaced = suffixMisplaced(parsed);
  if (!misplaced.empty()) {
    err += "keyword-updater: " + misplaced + "\n" + std::string(kHint);
    return kExitBadPath;
  }
  if (parsed.paths.front() == u"-") {
    return runOnInput(parsed, readInput, output);
  }
  const std::string mistaken = suffixMistaken(parsed);
  if (!mistaken.empty()) {
    err += "keyword-updater: " + mistaken + "\n" + std::string(kHint);
    return kExitBadPath;
  }
  // Before anything is read: what the tool writes must not land in a file
  // it reads (the next run would read the report as keys), nor in one it
  // would have left alone.
  bool intoAFile = false;
  for (const std::u16string& path : parsed.paths) {
    const platform::StreamsAtPath onFile = platform::standardStreamsAt(path);
    if (onFile.out || onFile.err) {
      intoAFile = true;
      if (!onFile.err) {
        err += outputIntoTheFile(path);
      } else if (!onFile.out) {
        out += outputIntoTheFile(path);
      }
    }
  }
  if (intoAFile) {
    return kExitBadPath;
  }
  int code = kExitUpdated;
  for (const std::u16string& path : parsed.paths) {
    code = moreSerious(code, runOnFile(parsed, path, output));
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
