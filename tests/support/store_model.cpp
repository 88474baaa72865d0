/*
 * Holds the list as one vector of owned strings and finds its way by linear search. A select
 * records only where the next put goes: the index of a header, or a name whose group does not
 * exist yet. A put turns such a name into a header, then changes or inserts one key, and rendering
 * walks the vector in order.
 */
#include "tests/support/store_model.h"

#include <cstddef>

#include "document/format.h"
#include "platform/text.h"
#include "tests/support/whole_file.h"

namespace testing_support {

StoreModel modelOf(std::string_view content) {
  testing_support::PreferenceDocument document;
  testing_support::parsePreferences(content, document);
  StoreModel model;
  model.encoding = document.encoding;
  for (const document::PreferenceEntry& entry : document.entries) {
    // Copied into strings, since the parsed entries may view the local document's converted text,
    // which goes when this function returns.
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
  // The first matching header wins when a name occurs twice.
  for (std::size_t i = 0; i < model.entries.size(); ++i) {
    if (model.entries[i].kind == document::EntryKind::Group &&
        document::namesMatch(model.entries[i].text, wanted)) {
      model.currentHeader = i;
      model.pending.reset();
      return;
    }
  }
  model.pending = wanted;
}

void putInModel(StoreModel& model, std::u16string_view key, std::string value) {
  if (model.pending) {
    // A group is made only here, so a select without a put adds nothing.
    model.entries.push_back({document::EntryKind::Group, *model.pending, ""});
    model.currentHeader = model.entries.size() - 1;
    model.pending.reset();
  }
  const std::string keyText = platform::utf16ToUtf8(key);
  std::size_t at = model.currentHeader ? *model.currentHeader + 1 : 0;
  for (; at < model.entries.size() && model.entries[at].kind != document::EntryKind::Group; ++at) {
    if (model.entries[at].kind == document::EntryKind::Key &&
        document::namesMatch(model.entries[at].text, keyText)) {
      model.entries[at].text = keyText;
      model.entries[at].value = std::move(value);
      return;
    }
  }
  // `at` stopped at the next header or the end: with headers at 0 and 3, a key new to the first
  // group goes in at 3.
  model.entries.insert(model.entries.begin() + static_cast<std::ptrdiff_t>(at),
                       {document::EntryKind::Key, keyText, std::move(value)});
}

std::string renderLineByLine(const StoreModel& model) {
  std::vector<document::PreferenceEntry> entries;
  entries.reserve(model.entries.size());
  for (const ModelEntry& entry : model.entries) {
    entries.push_back({entry.kind, entry.text, entry.value});
  }
  return testing_support::writePreferences(model.encoding, entries);
}

}  // namespace testing_support
