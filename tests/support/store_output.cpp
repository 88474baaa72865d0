/*
 * Has the document rendered into pieces, then copies them in their order into one string, which a
 * test can compare with a file's bytes.
 */
#include "tests/support/store_output.h"

#include <string_view>

namespace testing_support {

std::string joined(const document::WrittenSections& out) {
  std::string bytes;
  for (const std::string_view piece : out.pieces) {
    bytes += piece;
  }
  return bytes;
}

std::string renderPreferences(const update::Update& store) {
  document::WrittenSections output;
  document::renderDocument(store.document, output);
  return joined(output);
}

}  // namespace testing_support
