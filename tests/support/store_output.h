// The bytes the store would write, whole, for the tests to compare: the
// store itself writes them from pieces and never joins them.
#pragma once

#include <string>

#include "document/document.h"
#include "update/update.h"

namespace testing_support {

// The pieces joined.
std::string joined(const document::WrittenSections& out);

// The bytes a close would write now, whole.
std::string renderPreferences(const update::Update& store);

}  // namespace testing_support
