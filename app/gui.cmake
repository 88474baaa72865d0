# KeywordUpdater.exe: the Windows program. Included by app/CMakeLists.txt
# for Windows builds only.

# The run after the dialog is shared with its native tests.
add_library(kwu_update_run STATIC update_run.cpp)
target_link_libraries(kwu_update_run PUBLIC kwu_core kwu_desktop_shell PRIVATE kwu_warnings)

add_executable(KeywordUpdater WIN32 gui_main.cpp)
target_link_libraries(KeywordUpdater PRIVATE kwu_update_run kwu_dll_search kwu_warnings)
# WIN32 above gives the GUI subsystem; -municode makes wWinMain the entry.
# No symbols in what we ship.
target_link_options(KeywordUpdater PRIVATE -municode $<$<NOT:$<CONFIG:Debug>>:-s>)
kwu_program_resources(KeywordUpdater KeywordUpdater.exe
                      "Adds the dialog-layout indentation keywords to the IDE preference file"
                      ${CMAKE_CURRENT_SOURCE_DIR}/resources/KeywordUpdater.manifest.in)
