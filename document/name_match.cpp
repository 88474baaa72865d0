#include "document/name_match.h"

namespace document {

bool namesMatch(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  // From the end: indexed keys ("Keyword_17", "Keyword_18") differ there.
  for (std::size_t i = a.size(); i > 0; --i) {
    if (foldAscii(a[i - 1]) != foldAscii(b[i - 1])) {
      return false;
    }
  }
  return true;
}

}  // namespace document
