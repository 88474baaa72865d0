// Every line end costs what its line costs: a file of many short lines
// ended by lone CR, LF CR, CR CR LF (and LF, and all of them mixed), or of
// long lines, is
// read, split, parsed, checked and written with the line searches and the
// check of normal form looking at a bounded number of bytes per byte of
// the file. A search that looked past the line it was asked about (to the
// next LF, say, as a lone CR once made it do) looks at about as many bytes
// per line as the file has: with 80,000 lines that is thousands of times
// the file, where this bound is a few times. So does a check that read far
// past the line it refuses (to the end of the group, say, for each line in
// LF of a file otherwise in CR LF). Counted, not timed
// (countLineBytes, document/format.h), so a loaded machine cannot make it pass or fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/format.h"
#include "tests/support/whole_file.h"

namespace {

constexpr int kLines = 80000;

// Short key lines, a header at a quarter and at three quarters of the
// file, so that the part before the first header, a group that is parsed
// (selected and put into) and one that is only checked and written all
// hold thousands of such lines. `breaks` are taken in turn; a value of
// `valueBytes` makes the lines long, and fewer, for the same size.
std::string fileOf(const std::vector<std::string>& breaks, std::size_t valueBytes = 1) {
  const int lines = static_cast<int>(kLines * 8 / (valueBytes + 7));
  std::string file = "\xEF\xBB\xBF\r\n";
  for (int i = 0; i < lines; ++i) {
    const std::string& lineBreak = breaks[static_cast<std::size_t>(i) % breaks.size()];
    if (i == lines / 4) {
      file += "[G]" + lineBreak;
    } else if (i == 3 * lines / 4) {
      file += "[H]" + lineBreak;
    }
    file += "k" + std::to_string(i % 7) + " = " + std::string(valueBytes, 'v') + lineBreak;
  }
  return file;
}

// CR LF for every line but one in 256, which ends in `other`.
std::vector<std::string> oneIn256(const std::string& other) {
  std::vector<std::string> breaks(256, "\r\n");
  breaks.back() = other;
  return breaks;
}

// Bytes the search looked at while the whole-file reader parsed `file`,
// and while the store opened it, parsed a group, took a put and planned
// the write.
std::uint64_t bytesLookedAt(const std::string& file) {
  document::workCounters = {};
  testing_support::PreferenceDocument document;
  testing_support::parsePreferences(file, document);
  document::Document store;
  document::readDocument(store, file);
  document::selectGroup(store, u"G");
  document::putInt(store, u"NbKeywords", 1);
  document::WrittenSections output;
  document::renderDocument(store, output);
  std::string written;
  for (const std::string_view piece : output.pieces) {
    written += piece;
  }
  EXPECT_NE(written, file);
  return document::workCounters.lineBytes;
}

TEST(LineWork, EveryLineEndIsSearchedInLinearWork) {
  const struct {
    const char* name;
    std::vector<std::string> breaks;
    std::size_t valueBytes = 1;
  } cases[] = {
      {"lone CR", {"\r"}},
      {"LF CR", {"\n\r"}},
      {"CR CR LF", {"\r\r\n"}},
      {"LF", {"\n"}},
      {"CR LF", {"\r\n"}},
      {"mixed", {"\r", "\n\r", "\r\r\n", "\n", "\r\n"}},
      {"CR LF, one line in 256 in LF", oneIn256("\n")},
      // Long lines are searched a block at a time past their first words.
      {"lone CR, long lines", {"\r"}, 10000},
      {"LF, long lines", {"\n"}, 10000},
      {"CR LF, long lines", {"\r\n"}, 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = fileOf(c.breaks, c.valueBytes);
    const std::uint64_t looked = bytesLookedAt(file);
    // Each pass over a line (reader, store, check, writer) looks at its
    // bytes and at most one word beyond its break.
    EXPECT_LE(looked, 8 * file.size()) << looked << " bytes looked at for " << file.size();
    EXPECT_GE(looked, file.size()) << "the count missed the searches";
  }
}

}  // namespace
