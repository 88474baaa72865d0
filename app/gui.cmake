# KeywordUpdater.exe: the Windows program. Included by app/CMakeLists.txt
# for Windows builds only.
enable_language(RC)

# The run after the dialog is shared with its native tests.
add_library(kwu_update_run STATIC update_run.cpp)
target_link_libraries(kwu_update_run PUBLIC kwu_core kwu_desktop_shell PRIVATE kwu_warnings)

# Both carry the project's version.
set(KWU_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/KeywordUpdater.manifest)
configure_file(resources/KeywordUpdater.manifest.in ${KWU_MANIFEST} @ONLY)
configure_file(resources/KeywordUpdater.rc.in ${CMAKE_CURRENT_BINARY_DIR}/KeywordUpdater.rc @ONLY)

add_executable(KeywordUpdater WIN32 gui_main.cpp ${CMAKE_CURRENT_BINARY_DIR}/KeywordUpdater.rc)
target_link_libraries(KeywordUpdater PRIVATE kwu_update_run kwu_warnings)
# WIN32 above gives the GUI subsystem; -municode makes wWinMain the entry.
# No symbols in what we ship.
target_link_options(KeywordUpdater PRIVATE -municode $<$<NOT:$<CONFIG:Debug>>:-s>)
# A change of the manifest must rebuild the resources.
set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/KeywordUpdater.rc APPEND PROPERTY OBJECT_DEPENDS
             ${KWU_MANIFEST})
