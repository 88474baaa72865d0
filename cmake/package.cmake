# `cpack` in a native build makes the Debian package of the command-line
# tool: what `cmake --install` lays out (cmake/install.cmake), under /usr.
#   cmake --preset native-release -DKWU_BUILD_TESTS=OFF
#   cmake --build --preset native-release
#   cpack --config build/native-release/CPackConfig.cmake -B dist
if(WIN32)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME keyword-updater)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KeywordUpdater contributors <keyword-updater@example.org>"
    CACHE STRING "The Debian package's Maintainer field")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "add the dialog-layout indentation keywords to an IDE preference file")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "keyword-updater adds to the Indentation group of an IDE preference file
the dialog-layout indentation keywords it lacks, so that the IDE indents
dialog-layout code. It checks the stored keyword list first, leaves a
damaged or foreign one alone, and puts the original bytes back when a
write fails. A dry run, a check for scripts, a backup copy and a filter
mode (standard input to standard output) are among its options.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The install's own prefix is /usr and the staging folder its DESTDIR, so
# the manual page names /usr/share/doc/keyword-updater, not the staging
# folder.
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
# Depends from what the program links: the C library alone when the C++
# runtime is linked in (KWU_STATIC_CXX_RUNTIME), else libstdc++ as well.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The version is the build's (cmake/build_version.cmake), which the last
# build wrote, so cpack reads it when it runs, not at configure time.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/package_version.cmake)
file(
  CONFIGURE
  OUTPUT ${CPACK_PROJECT_CONFIG_FILE}
  CONTENT
    [[file(STRINGS "@KWU_VERSION_HEADER@" version REGEX "^#define KWU_VERSION ")
string(REGEX REPLACE "^#define KWU_VERSION \"(.*)\"$" "\\1" CPACK_PACKAGE_VERSION "${version}")
]]
  @ONLY)
include(CPack)
