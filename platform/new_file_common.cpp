/*
 * Turns a number into a hidden file name of fixed length.
 */
#include <string>

#include "platform/new_file.h"

namespace platform {

std::u16string temporaryLeaf(std::uint32_t serial) {
  constexpr char16_t kDigits[] = u"0123456789abcdefghijklmnopqrstuvwxyz";
  constexpr std::uint32_t kBase = 36;
  std::u16string name = u".keyword-updater-";
  // Lowest digit first: 37 gives "110000". Serials 36^6 apart share a name.
  for (int i = 0; i < 6; ++i) {
    name += kDigits[serial % kBase];
    serial /= kBase;
  }
  name += u".tmp";
  return name;
}

}  // namespace platform
