# Which build this is, for every place that names it: `kwu_version` gives
# its users build_version.h (KWU_VERSION, KWU_VERSION_NUMBERS), written by
# cmake/write_build_version.cmake from git (the commits since the release
# commit, the commit, a changed tree). It runs once here,
# so that the header exists from the start, and again at every build, so
# that a new commit or a changed tree shows without configuring again; the
# header changes only when the text does.
find_package(Git QUIET)
set(KWU_VERSION_HEADER ${PROJECT_BINARY_DIR}/build_version/build_version.h)
set(kwu_version_command
    ${CMAKE_COMMAND} -DKWU_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DKWU_RELEASE=${PROJECT_VERSION}
    -DKWU_HEADER=${KWU_VERSION_HEADER} -DGIT_EXECUTABLE=${GIT_EXECUTABLE}
    -P ${CMAKE_CURRENT_LIST_DIR}/write_build_version.cmake)
execute_process(COMMAND ${kwu_version_command} COMMAND_ERROR_IS_FATAL ANY)
add_custom_target(kwu_version_header COMMAND ${kwu_version_command} BYPRODUCTS ${KWU_VERSION_HEADER}
                  COMMENT "Checking the build's version (git)" VERBATIM)
add_library(kwu_version INTERFACE)
target_include_directories(kwu_version INTERFACE ${PROJECT_BINARY_DIR}/build_version)
add_dependencies(kwu_version kwu_version_header)
