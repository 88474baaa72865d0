// Reading and writing the preference file format, byte for byte.
#include <gtest/gtest.h>

#include <random>

#include "document/format.h"
#include "tests/support/file_heads.h"
#include "tests/support/temp_files.h"
#include "tests/support/whole_file.h"

namespace {

using document::Encoding;
using document::EntryKind;
using document::PreferenceEntry;
using testing_support::PreferenceDocument;
using testing_support::shown;

PreferenceEntry group(std::string_view name) {
  return {EntryKind::Group, name, {}};
}
PreferenceEntry comment(std::string_view text) {
  return {EntryKind::Comment, text, {}};
}
PreferenceEntry key(std::string_view k, std::string_view v) {
  return {EntryKind::Key, k, v};
}

std::string describe(const std::vector<PreferenceEntry>& entries) {
  std::string out;
  for (const PreferenceEntry& e : entries) {
    const char* kind = e.kind == EntryKind::Group ? "G" : e.kind == EntryKind::Comment ? "C" : "K";
    out += std::string(kind) + "<" + std::string(e.text) + ">";
    if (e.kind == EntryKind::Key)
      out += "<" + std::string(e.value) + ">";
    out += " ";
  }
  return out;
}

struct FormatCase {
  const char* name;
  std::string input;
  std::vector<PreferenceEntry> entries;
  std::string output;
};

using testing_support::kHead;
using testing_support::kMark;

std::vector<FormatCase> formatCases() {
  using namespace std::string_literals;
  using namespace std::string_view_literals;
  return {
      {"empty file", "", {}, ""},
      {"mark only", kMark, {}, kHead},
      {"blank lines only", kMark + "\r\n\r\n  \t\n", {}, kHead},
      {"indented comment", kMark + "   ; word\r\n", {comment("word")}, kHead + "; word\r\n"},
      {"double semicolon", kMark + ";;x\r\n", {comment(";x")}, kHead + "; ;x\r\n"},
      {"comment with two spaces", kMark + ";  word", {comment(" word")}, kHead + ";  word\r\n"},
      {"comment keeps trailing blanks",
       kMark + "; a \t\r\n",
       {comment("a \t")},
       kHead + "; a \t\r\n"},
      {"group with trailing text",
       kMark + "[Main] junk\r\n",
       {group("Main")},
       kHead + "[Main]\r\n"},
      {"group without bracket",
       kMark + "[Open name",
       {group("Open name")},
       kHead + "[Open name]\r\n"},
      {"group keeps inner spaces", kMark + "[ A b ]", {group(" A b ")}, kHead + "[ A b ]\r\n"},
      {"key with blanks around =",
       kMark + "  Key \t =  \tvalue  \r\n",
       {key("Key", "value  ")},
       kHead + "Key = value  \r\n"},
      {"two = split at the first", kMark + "a=b=c", {key("a", "b=c")}, kHead + "a = b=c\r\n"},
      {"line starting with =", kMark + "=v", {key("", "v")}, kHead + " = v\r\n"},
      {"key without =",
       kMark + "Lonely\nNext=1",
       {key("Lonely", ""), key("Next", "1")},
       kHead + "Lonely = \r\nNext = 1\r\n"},
      {"CR only line ends",
       kMark + "[G]\ra=1\rb=2",
       {group("G"), key("a", "1"), key("b", "2")},
       kHead + "[G]\r\na = 1\r\nb = 2\r\n"},
      {"LF CR line ends",
       kMark + "a=1\n\rb=2\n\r",
       {key("a", "1"), key("b", "2")},
       kHead + "a = 1\r\nb = 2\r\n"},
      {"hash is a key", kMark + "# note", {key("# note", "")}, kHead + "# note = \r\n"},
      {"empty value", kMark + "k=", {key("k", "")}, kHead + "k = \r\n"},
      {"latin-1 byte", "k=caf\xE9", {key("k", "caf\xC3\xA9")}, kHead + "k = caf\xC3\xA9\r\n"},
      {"utf-8 without mark is latin-1",
       "k=\xC3\xA9",
       {key("k", "\xC3\x83\xC2\xA9")},
       kHead + "k = \xC3\x83\xC2\xA9\r\n"},
      {"one byte", "x", {key("x", "")}, kHead + "x = \r\n"},
      {"two bytes of a mark",
       "\xEF\xBB",
       {key("\xC3\xAF\xC2\xBB", "")},
       kHead + "\xC3\xAF\xC2\xBB = \r\n"},
      {"invalid utf-8 after mark kept",
       kMark + "k=\xFF\xFE",
       {key("k", "\xFF\xFE")},
       kHead + "k = \xFF\xFE\r\n"},
      {"NUL bytes kept",
       kMark + "k\0y=v\0w"s,
       {key("k\0y"sv, "v\0w"sv)},
       kHead + "k\0y = v\0w\r\n"s},
  };
}

TEST(PreferenceFormat, ReadsAndWritesEachCaseByteForByte) {
  for (const FormatCase& c : formatCases()) {
    SCOPED_TRACE(c.name);
    PreferenceDocument document;
    testing_support::parsePreferences(c.input, document);
    EXPECT_EQ(describe(document.entries), describe(c.entries));
    const std::string written =
        testing_support::writePreferences(document.encoding, document.entries);
    EXPECT_EQ(shown(written), shown(c.output));
  }
}

TEST(PreferenceFormat, EncodingFollowsMarkAndContent) {
  PreferenceDocument document;
  testing_support::parsePreferences("", document);
  EXPECT_EQ(document.encoding, Encoding::None);
  testing_support::parsePreferences(kMark, document);
  EXPECT_EQ(document.encoding, Encoding::Utf8);
  testing_support::parsePreferences("\r\n", document);
  EXPECT_EQ(document.encoding, Encoding::Utf8) << "any content without the mark is converted";
}

TEST(PreferenceFormat, DocumentSurvivesAMove) {
  // Short Latin-1 content must not live in a string's inline buffer, or a
  // move would leave the entries pointing at the old object.
  PreferenceDocument first;
  testing_support::parsePreferences("a=\xE9", first);
  PreferenceDocument moved = std::move(first);
  ASSERT_EQ(moved.entries.size(), 1u);
  EXPECT_EQ(moved.entries[0].value, "\xC3\xA9");
}

// The reader looks at many bytes at a time; wherever a break, an "=" or a
// "]" falls in such a block, and however short the rest, it must find it.
TEST(PreferenceFormat, FindsEachMarkAtEveryPosition) {
  for (std::size_t length = 0; length < 40; ++length) {
    SCOPED_TRACE(length);
    const std::string name(length, 'k');
    const std::string value(length, 'v');
    for (const char* lineEnd : {"\r\n", "\n", "\r", ""}) {
      const std::string input = kMark + name + "x=" + value + "\r[" + name + "]tail\n" + "; " +
                                name + lineEnd + name + "y = " + value;
      PreferenceDocument document;
      testing_support::parsePreferences(input, document);
      const std::string firstKey = name + "x";
      const std::string lastKey = name + "y";
      const std::string text = name + (*lineEnd == '\0' ? lastKey + " = " + value : "");
      std::vector<PreferenceEntry> expected = {key(firstKey, value), group(name), comment(text)};
      if (*lineEnd != '\0') {
        expected.push_back(key(lastKey, value));
      }
      EXPECT_EQ(describe(document.entries), describe(expected)) << shown(input);
    }
  }
}

// Random files built from the format's own pieces: whatever comes from
// reading must read back the same after writing, and writing is stable.
TEST(PreferenceFormat, RoundTripsGeneratedFiles) {
  const std::vector<std::string> pieces = {"[",    "]",  "=",   ";", " ",  "\t",
                                           "\r",   "\n", "a",   "B", "é",  "\xEF\xBB\xBF",
                                           "\xFF", "#",  "Key", "0", "-1", "\r\n"};
  std::mt19937 random(20261222);
  for (int round = 0; round < 2000; ++round) {
    std::string input = round % 2 == 0 ? kMark : "";
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) {
      input += pieces[random() % pieces.size()];
    }
    PreferenceDocument first;
    testing_support::parsePreferences(input, first);
    const std::string written = testing_support::writePreferences(first.encoding, first.entries);
    PreferenceDocument second;
    testing_support::parsePreferences(written, second);
    ASSERT_EQ(describe(second.entries), describe(first.entries)) << shown(input);
    ASSERT_EQ(testing_support::writePreferences(second.encoding, second.entries), written)
        << shown(input);
  }
}

// Writers copy a line instead of writing its entry whenever the reader
// says the two are the same bytes; it must never say so wrongly, nor miss
// a line that is. Checked against writing the entry, for lines built from
// the format's own pieces, each with the breaks after it.
TEST(PreferenceFormat, LinesCopiedAsReadAreExactlyWhatWritingGives) {
  const std::vector<std::string> pieces = {"[",  "]", "=", ";",        " ",
                                           "\t", "a", "B", "\xC3\xA9", " = "};
  const std::vector<std::string> breaks = {"\r\n", "\n", "\r", "\r\n\r\n", "\n\r", ""};
  std::mt19937 random(122);
  int copied = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int length = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < length; ++i) {
      text += pieces[random() % pieces.size()];
    }
    const std::string& lineBreak = breaks[random() % breaks.size()];
    text += lineBreak;
    const document::TextLine line = document::lineAt(text, 0);
    ASSERT_EQ(line.next, text.size()) << shown(text);
    if (line.isBlank()) {
      continue;
    }
    const PreferenceEntry entry = document::parseLine(text, line);
    std::string written;
    document::appendEntryLine(written, entry);
    // Exactly the lines whose bytes writing gives again may be copied.
    const bool copiedAsRead = document::lineInNormalForm(text, line);
    ASSERT_EQ(copiedAsRead, written == text) << shown(text);
    copied += copiedAsRead ? 1 : 0;
  }
  EXPECT_GT(copied, 100) << "too few normal-form lines to show anything";
}

// A long run is read in stretches, each cut into streams where lines
// begin; wherever the one faulty line falls (at a cut, first in a stream,
// last in the run), the run must end where asking each line in turn ends.
// Lines in normal form as a file holds them, and where each begins.
struct Lines {
  std::string text;
  std::vector<std::size_t> starts;
};

// `count` lines, a group header every 50th, the others keys whose value
// is as long as `valueLength` says for the line.
template <typename ValueLength>
Lines normalFormLines(int count, ValueLength valueLength) {
  Lines lines;
  for (int i = 0; i < count; ++i) {
    lines.starts.push_back(lines.text.size());
    lines.text += i % 50 == 0 ? "[Group_" + std::to_string(i) + "]\r\n"
                              : "Key_" + std::to_string(i) + " = value " +
                                    std::string(valueLength(i), 'v') + "\r\n";
  }
  return lines;
}

// The run of normal-form lines ends where asking each line in turn says,
// with each fault put in every `step`th line, for runs from the start, the
// second line and a line halfway to the fault.
void expectRunsEndAsLineByLine(const Lines& lines, std::size_t step) {
  const struct {
    const char* name;
    std::string_view before;  // put before the line's first byte
    std::string_view middle;  // put halfway through the line's bytes
    std::string_view lineEnd;
  } faults[] = {
      {"LF", "", "", "\n"},
      {"lone CR", "", "", "\r"},
      {"empty line after", "", "", "\r\n\r\n"},
      {"LF CR", "", "", "\n\r"},
      {"indented", "\t", "", "\r\n"},
      {"blank first", " ", "", "\r\n"},
      {"LF inside", "", "\n", "\r\n"},
      {"lone CR inside", "", "\r", "\r\n"},
      {"no break at the end", "", "", ""},
  };
  const auto lineByLine = [](std::string_view text, std::size_t from, std::size_t end) {
    while (from < end) {
      const document::TextLine line = document::lineAt(text, from);
      if (!document::lineInNormalForm(text, line)) {
        return from;
      }
      from = line.next;
    }
    return from;
  };
  const std::vector<std::size_t>& starts = lines.starts;
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    // "No break at the end" can only be the last line's fault.
    const bool lastOnly = std::string_view(fault.lineEnd).empty();
    for (std::size_t line = lastOnly ? starts.size() - 1 : 0; line < starts.size(); line += step) {
      const std::size_t lineEnd =
          line + 1 < starts.size() ? starts[line + 1] - 2 : lines.text.size() - 2;
      const std::size_t middle = starts[line] + (lineEnd - starts[line]) / 2;
      std::string text = lines.text.substr(0, starts[line]);
      text += fault.before;
      text += lines.text.substr(starts[line], middle - starts[line]);
      text += fault.middle;
      text += lines.text.substr(middle, lineEnd - middle);
      text += fault.lineEnd;
      text += lines.text.substr(lineEnd + 2);
      for (const std::size_t from : {std::size_t{0}, starts[1], starts[line / 2]}) {
        ASSERT_EQ(document::endOfNormalFormLines(text, from, text.size()),
                  lineByLine(text, from, text.size()))
            << "faulty line " << line << ", run from " << from;
      }
    }
  }
  EXPECT_EQ(document::endOfNormalFormLines(lines.text, 0, lines.text.size()), lines.text.size());
}

TEST(PreferenceFormat, LongRunEndsAtTheFirstLineRefusedWhereverItFalls) {
  const Lines lines = normalFormLines(4000, [](int i) { return i % 23; });
  expectRunsEndAsLineByLine(lines, 61);
  EXPECT_EQ(document::endOfNormalFormLines(lines.text, lines.starts[7], lines.starts[3001]),
            lines.starts[3001]);
}

// Stretches of the run that hold fewer lines than it reads at once.
TEST(PreferenceFormat, RunOfLongLinesEndsAtTheFirstLineRefused) {
  const Lines lines = normalFormLines(40, [](int i) { return i % 4 == 1 ? 40000 : i; });
  expectRunsEndAsLineByLine(lines, 3);
}

// Lines as an editor numbers them: CR LF, a lone CR and a lone LF each end
// one, blank lines count, and a byte of a line break belongs to the line
// it ends.
TEST(PreferenceFormat, LineNumbersCountEveryKindOfBreakOnce) {
  const struct {
    const char* name;
    std::string_view text;
    std::size_t offset;
    std::size_t line;
  } cases[] = {
      {"the first byte", "a\r\nb", 0, 1},
      {"after CR LF", "a\r\nb", 3, 2},
      {"the LF of CR LF", "a\r\nb", 2, 1},
      {"the CR of CR LF", "a\r\nb", 1, 1},
      {"after LF", "a\nb\nc", 4, 3},
      {"after lone CR", "a\rb\rc", 4, 3},
      {"LF CR is two", "a\n\rb", 3, 3},
      {"CR CR LF is two", "a\r\r\nb", 4, 3},
      {"blank lines count", "\r\n\r\n\r\nk", 6, 4},
      {"a CR at the very end", "a\r", 2, 2},
      {"past the end: the last line", "a\nb", 9, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(document::lineNumberAt(c.text, c.offset), c.line);
  }
}

}  // namespace
