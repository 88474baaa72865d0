# Writes the header that says which build this is:
#   #define KWU_VERSION "1.1.0+12.g64764c7.dirty"   --version, the Windows
#                                                    version strings, the
#                                                    release archive's name
#   #define KWU_VERSION_NUMBERS 1, 1, 0, 12          the version resource's
#                                                    numeric fields
# The release commit is the last commit that changed the release number:
# the last one whose diff adds or removes the `project(KeywordUpdater
# VERSION X.Y.Z` line of CMakeLists.txt. No tag is needed, so a clone of
# any kind, a fork or a mirror names its builds alike.
#   the release commit             1.1.0                    1.1.0.0
#   12 commits past it             1.1.0+12.g64764c7        1.1.0.12
#   ... with tracked files changed 1.1.0+12.g64764c7.dirty  1.1.0.12
#   no git, or a source archive    1.1.0+unknown            1.1.0.65535
#   a shallow clone that lacks the 1.1.0+unknown.g64764c7    1.1.0.65535
#   release commit
# The count comes first after "+", so that `dpkg --compare-versions` puts
# every build after the release it follows, after every build it descends
# from and before the next release; a changed tree sorts just after its
# commit. No "-": to dpkg it starts the Debian revision, to SemVer a
# pre-release. To SemVer all that follows "+" is build metadata. A build
# whose commit is unknown sorts after every known build of its release, in
# the text and in the fourth number alike (the resource's fields are 16
# bits, so a count stops at 65534).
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

set(text "${KWU_RELEASE}+unknown")
set(fourth 65535)
# git_output(VARIABLE ARGUMENT...): what git says, or "" when it fails.
function(git_output variable)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${KWU_SOURCE_DIR} ${ARGN} RESULT_VARIABLE status
                  OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT status EQUAL 0)
    set(output "")
  endif()
  set(${variable} "${output}" PARENT_SCOPE)
endfunction()
if(GIT_EXECUTABLE)
  # Only the source folder's own repository counts: git would otherwise
  # describe whatever repository the folder happens to sit in.
  git_output(top rev-parse --show-toplevel)
  file(REAL_PATH "${KWU_SOURCE_DIR}" source)
  if(top)
    file(REAL_PATH "${top}" top)
  endif()
  if(top AND top STREQUAL source)
    git_output(release_commit log -1 --format=%H "-G^project\\(KeywordUpdater VERSION " -- CMakeLists.txt)
    # The abbreviated commit, "-dirty" after it when tracked files differ
    # from it (describe refreshes the index first, as status would).
    git_output(described describe --always --dirty --abbrev=7 --exclude=*)
    git_output(shallow rev-parse --is-shallow-repository)
    if(release_commit)
      git_output(commits rev-list --count ${release_commit}..HEAD)
      # A shallow clone shows the oldest commit it holds as adding every
      # line, so that commit is no release unless it has parents.
      git_output(parent rev-parse --verify --quiet ${release_commit}^)
      if(shallow STREQUAL "true" AND NOT parent)
        set(commits unknown)
      endif()
    else()
      # No commit set the release yet: every commit counts.
      git_output(commits rev-list --count HEAD)
    endif()
    if(commits MATCHES "^[0-9]+$" AND described MATCHES "^([0-9a-f]+)(-dirty)?$")
      set(hash ${CMAKE_MATCH_1})
      set(dirty ${CMAKE_MATCH_2})
      if(commits EQUAL 0 AND NOT dirty)
        set(text "${KWU_RELEASE}")
      else()
        set(text "${KWU_RELEASE}+${commits}.g${hash}")
        if(dirty)
          string(APPEND text ".dirty")
        endif()
      endif()
      set(fourth ${commits})
      if(fourth GREATER 65534)
        set(fourth 65534)
      endif()
    elseif(commits STREQUAL "unknown" AND described MATCHES "^([0-9a-f]+)(-dirty)?$")
      set(text "${KWU_RELEASE}+unknown.g${CMAKE_MATCH_1}")
      if(CMAKE_MATCH_2)
        string(APPEND text ".dirty")
      endif()
    endif()
  endif()
endif()
string(REPLACE "." ", " numbers "${KWU_RELEASE}")

set(content "// Written by cmake/write_build_version.cmake at every build; not in git.
#define KWU_VERSION \"${text}\"
#define KWU_VERSION_NUMBERS ${numbers}, ${fourth}
")
if(EXISTS ${KWU_HEADER})
  file(READ ${KWU_HEADER} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL content)
  file(WRITE ${KWU_HEADER} "${content}")
endif()
