// libFuzzer entry for the store check; the input and the rules are described
// in store_check.cpp.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/fuzz/checks.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* failure =
      fuzz_checks::checkStore(std::string_view(reinterpret_cast<const char*>(data), size));
  fuzz_support::require(failure == nullptr, failure);
  return 0;
}
