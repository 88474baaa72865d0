// Writing copies untouched normal-form lines and groups as read; the bytes
// must be the same as writing every entry line by line, whatever was put.
// The line-by-line writing here is a plain model of the store: the whole
// file parsed into one list, puts applied to it as the store's rules say.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "platform/text.h"
#include "prefs/name_match.h"
#include "prefs/preference_format.h"
#include "prefs/preference_store.h"
#include "tests/support/temp_files.h"

namespace {

struct ModelEntry {
  prefs::EntryKind kind;
  std::string text;
  std::string value;
};

// Every entry in one list, as a store that parsed the file whole would keep it.
struct StoreModel {
  prefs::Encoding encoding = prefs::Encoding::None;
  std::vector<ModelEntry> entries;
  std::optional<std::size_t> currentHeader;  // none: before the first header
  std::optional<std::string> pending;
};

StoreModel modelOf(std::string_view content) {
  prefs::PreferenceDocument document;
  prefs::parsePreferences(content, document);
  StoreModel model;
  model.encoding = document.encoding;
  for (const prefs::PreferenceEntry& entry : document.entries) {
    model.entries.push_back({entry.kind, std::string(entry.text), std::string(entry.value)});
  }
  return model;
}

void selectInModel(StoreModel& model, std::u16string_view name) {
  if (name.empty()) {
    model.currentHeader.reset();
    model.pending.reset();
    return;
  }
  const std::string wanted = platform::utf16ToUtf8(name);
  for (std::size_t i = 0; i < model.entries.size(); ++i) {
    if (model.entries[i].kind == prefs::EntryKind::Group &&
        prefs::namesMatch(model.entries[i].text, wanted)) {
      model.currentHeader = i;
      model.pending.reset();
      return;
    }
  }
  model.pending = wanted;
}

void putInModel(StoreModel& model, std::u16string_view key, std::string value) {
  if (model.pending) {
    model.entries.push_back({prefs::EntryKind::Group, *model.pending, ""});
    model.currentHeader = model.entries.size() - 1;
    model.pending.reset();
  }
  const std::string keyText = platform::utf16ToUtf8(key);
  std::size_t at = model.currentHeader ? *model.currentHeader + 1 : 0;
  for (; at < model.entries.size() && model.entries[at].kind != prefs::EntryKind::Group; ++at) {
    if (model.entries[at].kind == prefs::EntryKind::Key &&
        prefs::namesMatch(model.entries[at].text, keyText)) {
      model.entries[at].text = keyText;
      model.entries[at].value = value;
      return;
    }
  }
  model.entries.insert(model.entries.begin() + static_cast<std::ptrdiff_t>(at),
                       {prefs::EntryKind::Key, keyText, value});
}

std::string renderLineByLine(const StoreModel& model) {
  std::vector<prefs::PreferenceEntry> entries;
  for (const ModelEntry& entry : model.entries) {
    entries.push_back({entry.kind, entry.text, entry.value});
  }
  return prefs::writePreferences(model.encoding, entries);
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
    StoreModel model = modelOf(content);
    bool put = false;
    const int calls = static_cast<int>(random() % 6);
    for (int i = 0; i < calls; ++i) {
      switch (random() % 3) {
        case 0: {
          const std::u16string& name = names[random() % names.size()];
          prefs::selectGroup(store, name);
          selectInModel(model, name);
          break;
        }
        case 1: {
          const std::u16string& key = keys[random() % keys.size()];
          const int value = static_cast<int>(random() % 8);
          prefs::putInt(store, key, value);
          putInModel(model, key, std::to_string(value));
          put = true;
          break;
        }
        default: {
          const std::u16string& key = keys[random() % keys.size()];
          prefs::putText(store, key, u"y");
          putInModel(model, key, "y");
          put = true;
          break;
        }
      }
    }
    const std::string expected = renderLineByLine(model);
    ASSERT_EQ(testing_support::shown(prefs::renderPreferences(store)),
              testing_support::shown(expected))
        << testing_support::shown(content);
    ASSERT_EQ(prefs::wouldRewrite(store), put && expected != content)
        << testing_support::shown(content);
    ASSERT_EQ(prefs::close(store),
              put ? prefs::CloseStatus::Written : prefs::CloseStatus::NothingToWrite);
    ASSERT_EQ(testing_support::shown(testing_support::readBytes(path)),
              testing_support::shown(put ? expected : content))
        << testing_support::shown(content);
  }
}

}  // namespace
