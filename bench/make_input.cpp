// The whole-process benchmark's input files (scripts/bench-process.sh):
//
//   kwu-bench-input SIZE start|end FILE   a many-groups file of at least SIZE
//                                         bytes, its "Indentation" group near
//                                         the start or near the end
//   kwu-bench-input keywords COUNT FILE   the settings file with COUNT stored
//                                         keywords in its "Indentation" group
//   kwu-bench-input groups COUNT FILE     the settings file and COUNT groups of
//                                         one key each after it
//   kwu-bench-input line BYTES FILE       the settings file and one group of
//                                         one line of BYTES bytes after it
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/bench_files.h"
#include "bench/input_generator.h"

int main(int argc, char** argv) {
  const std::string_view first = argc == 4 ? argv[1] : "";
  const std::string_view second = argc == 4 ? argv[2] : "";
  std::string bytes;
  if (first == "keywords" && std::atoll(argv[2]) > 0) {
    bytes = bench::settingsFile(std::atoll(argv[2]));
  } else if (first == "groups" && std::atoll(argv[2]) > 0) {
    bytes = bench::manySmallGroupsFile(std::atoll(argv[2]));
  } else if (first == "line" && std::atoll(argv[2]) > 0) {
    bytes = bench::longLineFile(static_cast<std::size_t>(std::atoll(argv[2])));
  } else if (argc == 4 && std::atoll(argv[1]) > 0 && (second == "start" || second == "end")) {
    bytes = bench::manyGroupsFile(
        static_cast<std::size_t>(std::atoll(argv[1])),
        second == "start" ? bench::GroupPlace::NearStart : bench::GroupPlace::NearEnd);
  } else {
    std::fprintf(stderr,
                 "usage: kwu-bench-input SIZE start|end FILE\n"
                 "       kwu-bench-input keywords COUNT FILE\n"
                 "       kwu-bench-input groups COUNT FILE\n"
                 "       kwu-bench-input line BYTES FILE\n");
    return 2;
  }
  if (!bench::createFileWith(argv[3], bytes)) {
    std::fprintf(stderr, "kwu-bench-input: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
