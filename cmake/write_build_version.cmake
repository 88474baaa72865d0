# Writes the header that says which build this is, from `git describe`:
#   #define KWU_VERSION "1.1.0-12-g6b3b676-dirty"   --version, the Windows
#                                                    version strings, the
#                                                    release archive's name
#   #define KWU_VERSION_NUMBERS 1, 1, 0, 12          the version resource's
#                                                    numeric fields
# A commit tagged vX.Y.Z gives "X.Y.Z"; past it, "X.Y.Z-N-gHASH"; "-dirty"
# when tracked files differ from the commit. A history without a release tag
# gives the release of CMakeLists.txt and the commit ("1.1.0-g6b3b676"). A
# tree that is not a git checkout of its own (a source archive, also one
# unpacked inside another repository) gives "1.1.0 (unknown build)".
# The header is written only when its text changes, so that an unchanged
# build recompiles nothing.
# Run as: cmake -DKWU_SOURCE_DIR=... -DKWU_RELEASE=X.Y.Z -DKWU_HEADER=...
#               [-DGIT_EXECUTABLE=...] -P write_build_version.cmake
foreach(required IN ITEMS KWU_SOURCE_DIR KWU_RELEASE KWU_HEADER)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "write_build_version.cmake: ${required} is not set")
  endif()
endforeach()
if(NOT KWU_RELEASE MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "write_build_version.cmake: the release '${KWU_RELEASE}' is not X.Y.Z")
endif()

set(text "${KWU_RELEASE} (unknown build)")
set(release ${KWU_RELEASE})
set(commits 0)
if(GIT_EXECUTABLE)
  # Only the source folder's own repository counts: git would otherwise
  # describe whatever repository the folder happens to sit in.
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${KWU_SOURCE_DIR} rev-parse --show-toplevel
                  RESULT_VARIABLE status OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  file(REAL_PATH "${KWU_SOURCE_DIR}" source)
  if(status EQUAL 0)
    file(REAL_PATH "${top}" top)
  endif()
  if(status EQUAL 0 AND top STREQUAL source)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${KWU_SOURCE_DIR} describe --tags --dirty --always
                            --match "v[0-9]*"
                    RESULT_VARIABLE status OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT status EQUAL 0)
      set(described "")
    endif()
    if(described MATCHES "^v(([0-9]+\\.[0-9]+\\.[0-9]+)(-([0-9]+)-g[0-9a-f]+)?(-dirty)?)$")
      set(text ${CMAKE_MATCH_1})
      set(release ${CMAKE_MATCH_2})
      if(CMAKE_MATCH_4)
        set(commits ${CMAKE_MATCH_4})
      endif()
    elseif(described MATCHES "^[0-9a-f]+(-dirty)?$")
      set(text "${KWU_RELEASE}-g${described}")
    endif()
  endif()
endif()
if(NOT release STREQUAL KWU_RELEASE)
  message(WARNING "The release tag v${release} and project(... VERSION ${KWU_RELEASE}) in CMakeLists.txt differ: "
                  "a release commit sets the version and carries its tag.")
endif()
# The resource's fields are 16 bits each.
if(commits GREATER 65535)
  set(commits 65535)
endif()
string(REPLACE "." ", " numbers "${release}")

set(content "// Written by cmake/write_build_version.cmake at every build; not in git.
#define KWU_VERSION \"${text}\"
#define KWU_VERSION_NUMBERS ${numbers}, ${commits}
")
if(EXISTS ${KWU_HEADER})
  file(READ ${KWU_HEADER} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL content)
  file(WRITE ${KWU_HEADER} "${content}")
endif()
