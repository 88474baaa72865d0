# `cmake --install` of the native build lays out what a distribution package
# of a command-line tool holds: the program, its manual page, its README and
# licence. The Windows programs ship as the archive scripts/release.sh makes.
if(WIN32)
  return()
endif()
include(GNUInstallDirs)

# The manual page carries the project's version and the build's date (from
# SOURCE_DATE_EPOCH when set, so a reproducible build gives the same page).
string(TIMESTAMP KWU_MAN_DATE "%Y-%m-%d" UTC)
configure_file(${PROJECT_SOURCE_DIR}/docs/keyword-updater.1.in ${PROJECT_BINARY_DIR}/keyword-updater.1 @ONLY)

install(TARGETS keyword-updater RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/keyword-updater.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/keyword-updater)
