// A plain model of the preference store, to hold the store to: the whole
// file parsed into one list of entries, selects and puts applied to it as
// the store's rules say, and every entry written line by line. It shares
// none of the store's sections, key index, normal-form copying or
// rewrite, so a fault in those shows as a difference.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/format.h"

namespace testing_support {

struct ModelEntry {
  document::EntryKind kind;
  std::string text;
  std::string value;
};

// Every entry in one list, as a store that parsed the file whole would keep it.
struct StoreModel {
  document::Encoding encoding = document::Encoding::None;
  std::vector<ModelEntry> entries;
  std::optional<std::size_t> currentHeader;  // none: before the first header
  std::optional<std::string> pending;
};

StoreModel modelOf(std::string_view content);

void selectInModel(StoreModel& model, std::u16string_view name);

// `value` as the store keeps it (UTF-8; for putInt its decimal form).
void putInModel(StoreModel& model, std::u16string_view key, std::string value);

// The bytes writing every entry gives.
std::string renderLineByLine(const StoreModel& model);

}  // namespace testing_support
