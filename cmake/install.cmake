# `cmake --install` of the native build lays out what a distribution package
# of a command-line tool holds: the program, its manual page, its bash
# completion, its README and licence (cmake/package.cmake packs it as a
# Debian package). The Windows programs ship as the archive
# scripts/release.sh makes.
if(WIN32)
  return()
endif()
include(GNUInstallDirs)

# The manual page carries the build's version (as --version prints it) and
# the date of the commit it is built from, so that the same sources give
# the same page whenever they are built. SOURCE_DATE_EPOCH, when set (as
# packagers do), wins; a tree without git history falls back to the day of
# the build.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE kwu_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(kwu_commit_time MATCHES "^[0-9]+$")
  # string(TIMESTAMP) reads the time to format from this variable.
  set(ENV{SOURCE_DATE_EPOCH} ${kwu_commit_time})
  string(TIMESTAMP KWU_MAN_DATE "%Y-%m-%d" UTC)
  unset(ENV{SOURCE_DATE_EPOCH})
else()
  string(TIMESTAMP KWU_MAN_DATE "%Y-%m-%d" UTC)
endif()
set(kwu_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/keyword-updater)
# The page names the folder its README lands in, which only the install
# knows (`cmake --install --prefix` may differ from the configured prefix),
# and the version of the build, which the last build wrote: the
# placeholders stay until then.
set(KWU_DOC_DIR "@KWU_DOC_DIR@")
set(KWU_VERSION_TEXT "@KWU_VERSION_TEXT@")
configure_file(${PROJECT_SOURCE_DIR}/docs/keyword-updater.1.in ${PROJECT_BINARY_DIR}/keyword-updater.1.in @ONLY)
install(CODE "
  set(KWU_DOC_DIR \"\${CMAKE_INSTALL_PREFIX}/${kwu_doc_dir}\")
  file(STRINGS \"${KWU_VERSION_HEADER}\" KWU_VERSION_TEXT REGEX \"^#define KWU_VERSION \")
  string(REGEX REPLACE \"^#define KWU_VERSION \\\"(.*)\\\"$\" \"\\\\1\" KWU_VERSION_TEXT \"\${KWU_VERSION_TEXT}\")
  configure_file(\"${PROJECT_BINARY_DIR}/keyword-updater.1.in\" \"${PROJECT_BINARY_DIR}/installed/keyword-updater.1\" @ONLY)
")

install(TARGETS keyword-updater RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/installed/keyword-updater.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where bash-completion looks for a command's completion on its first use.
install(FILES ${PROJECT_SOURCE_DIR}/cli/completion/keyword-updater.bash
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME keyword-updater)
# The user's documents only: a README written for those who run the tool
# (what it does, its options, exit codes and files), the licence and the
# change log. The README.md of the source tree is for those who build and
# change it, and the Windows archive carries docs/release-readme.txt.
install(FILES ${PROJECT_SOURCE_DIR}/docs/user-readme.txt DESTINATION ${kwu_doc_dir} RENAME README)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${kwu_doc_dir})
