/*
 * Runs inih and SimpleIni over a text or a file and turns their result codes into a bool or a
 * count. With inih the data goes through a callback, into the caller's vector or a counter;
 * SimpleIni loads it into a local object that is gone on return.
 */
#include "bench/peer_readers.h"

#define SI_NO_CONVERSION
#include <SimpleIni.h>
#include <ini.h>

namespace bench {
namespace {

int copyKey(void* user, const char* section, const char* key, const char* value) {
  static_cast<std::vector<CopiedKey>*>(user)->push_back({section, key, value});
  return 1;
}

int countKey(void* user, const char*, const char*, const char*) {
  ++*static_cast<long*>(user);
  return 1;
}

}  // namespace

bool readWithInih(const std::string& text, std::vector<CopiedKey>& keys) {
  return ini_parse_string(text.c_str(), copyKey, &keys) == 0;
}

bool readFileWithInih(const std::string& path, std::vector<CopiedKey>& keys) {
  return ini_parse(path.c_str(), copyKey, &keys) == 0;
}

long countWithInih(const std::string& text) {
  long keys = 0;
  return ini_parse_string(text.c_str(), countKey, &keys) == 0 ? keys : -1;
}

long countFileWithInih(const std::string& path) {
  long keys = 0;
  return ini_parse(path.c_str(), countKey, &keys) == 0 ? keys : -1;
}

bool readWithSimpleIni(std::string_view bytes) {
  CSimpleIniA ini;
  // SimpleIni's error codes are negative; its successes can be above zero, so the test is not ==
  // 0.
  return ini.LoadData(bytes.data(), bytes.size()) >= 0;
}

bool readFileWithSimpleIni(const std::string& path) {
  CSimpleIniA ini;
  return ini.LoadFile(path.c_str()) >= 0;
}

long simpleIniKeyCount(std::string_view bytes) {
  CSimpleIniA ini;
  if (ini.LoadData(bytes.data(), bytes.size()) < 0) {
    return -1;
  }
  CSimpleIniA::TNamesDepend sections;
  ini.GetAllSections(sections);
  long count = 0;
  for (const CSimpleIniA::Entry& section : sections) {
    // A key repeated in a section counts once here, while countKey is called for each occurrence.
    count += ini.GetSectionSize(section.pItem);
  }
  return count;
}

}  // namespace bench
