# Every target of ours gets the same strict warning set; warnings are errors.
# Third-party code (GoogleTest) never links this target, so it builds with
# its own flags only.
add_library(kwu_warnings INTERFACE)
target_compile_options(kwu_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion
  -Wformat=2 -Wimplicit-fallthrough)
# GCC 12 at -O3 reports libstdc++'s own memcpy inside `"text" + std::string`
# as overlapping (GCC bug 105329, mended in GCC 13): a finding about the
# library's inlined code that no change of ours can silence.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(kwu_warnings INTERFACE -Wno-restrict)
endif()
