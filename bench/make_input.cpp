// kwu-bench-input SIZE start|end FILE: writes a generated many-groups file
// of at least SIZE bytes, its "Indentation" group near the start or near
// the end, for the whole-process benchmark (scripts/bench-process.sh).
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bench/bench_files.h"
#include "bench/input_generator.h"

int main(int argc, char** argv) {
  const std::string_view place = argc == 4 ? argv[2] : "";
  const long long size = argc == 4 ? std::atoll(argv[1]) : 0;
  if (size <= 0 || (place != "start" && place != "end")) {
    std::fprintf(stderr, "usage: kwu-bench-input SIZE start|end FILE\n");
    return 2;
  }
  const bench::GroupPlace where =
      place == "start" ? bench::GroupPlace::NearStart : bench::GroupPlace::NearEnd;
  if (!bench::createFileWith(argv[3],
                             bench::manyGroupsFile(static_cast<std::size_t>(size), where))) {
    std::fprintf(stderr, "kwu-bench-input: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
