// Writing copies untouched normal-form groups as read; the bytes must be
// the same as writing every entry line by line, whatever was put.
#include <gtest/gtest.h>

#include <random>

#include "prefs/preference_store.h"
#include "tests/support/temp_files.h"

namespace {

std::string renderLineByLine(const prefs::PreferenceStore& store) {
  std::string out;
  prefs::appendPreamble(out, store.encoding);
  for (const prefs::PreferenceSection& section : store.sections) {
    if (section.hasHeader) {
      prefs::appendEntryLine(out, section.header);
    }
    for (std::size_t i = section.firstRead; i < section.endRead; ++i) {
      prefs::appendEntryLine(out, store.readEntries[i]);
    }
    for (const prefs::PreferenceEntry& entry : section.added) {
      prefs::appendEntryLine(out, entry);
    }
  }
  return out;
}

TEST(StoreRendering, CopyingUntouchedGroupsGivesTheSameBytes) {
  // Mostly normal-form lines, with the odd line that is not, so that both
  // ways of writing a group are taken.
  const std::vector<std::string> lines = {"[A]\r\n",    "[b]\r\n",    "k = 1\r\n",  "K = 2\r\n",
                                          "x = y\r\n",  "; note\r\n", ";tight\r\n", "  k = 3\r\n",
                                          "k=4\r\n",    "k = 5\n",    "\r\n",       "[A] tail\r\n",
                                          "v =  6\r\n", "= 7\r\n",    "k\r\n"};
  const std::vector<std::u16string> names = {u"", u"A", u"B", u"C"};
  const std::vector<std::u16string> keys = {u"k", u"K", u"x", u"new"};
  std::mt19937 random(7);
  testing_support::TempFolder folder;
  for (int round = 0; round < 3000; ++round) {
    std::string content = round % 3 == 0 ? "" : "\xEF\xBB\xBF";
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      content += lines[random() % lines.size()];
    }
    const auto path = folder.write(u"render.prefs", content);
    prefs::PreferenceStore store;
    prefs::open(store, testing_support::toText(path));
    const int calls = static_cast<int>(random() % 6);
    for (int i = 0; i < calls; ++i) {
      switch (random() % 3) {
        case 0:
          prefs::selectGroup(store, names[random() % names.size()]);
          break;
        case 1:
          prefs::putInt(store, keys[random() % keys.size()], static_cast<int>(random() % 8));
          break;
        default:
          prefs::putText(store, keys[random() % keys.size()], u"y");
          break;
      }
    }
    ASSERT_EQ(testing_support::shown(prefs::renderPreferences(store)),
              testing_support::shown(renderLineByLine(store)))
        << testing_support::shown(content);
    prefs::closeWithoutWriting(store);
  }
}

}  // namespace
