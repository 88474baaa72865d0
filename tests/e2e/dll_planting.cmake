# The DLL-planting test: both programs run from a folder that also holds a
# DLL of ours under the name of one they load at run time. Included by
# tests/e2e/CMakeLists.txt (Windows builds only).

add_library(dll_marker SHARED dll_marker.cpp)
target_link_libraries(dll_marker PRIVATE kwu_warnings)
set_target_properties(dll_marker PROPERTIES PREFIX "")

# Copies of both programs without the search restriction, built only here,
# so that the test shows once that its DLL would be loaded otherwise.
set(open_dir ${CMAKE_CURRENT_BINARY_DIR}/open-dll-search)
add_library(kwu_dll_search_open STATIC ${PROJECT_SOURCE_DIR}/platform/win32/dll_search.cpp)
target_compile_definitions(kwu_dll_search_open PRIVATE KWU_LEAVE_DLL_SEARCH_OPEN)
target_include_directories(kwu_dll_search_open PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kwu_dll_search_open PRIVATE kwu_warnings)

add_executable(keyword-updater-open-dll-search ${PROJECT_SOURCE_DIR}/cli/command_line_main.cpp)
target_link_libraries(keyword-updater-open-dll-search PRIVATE kwu_cli kwu_dll_search_open kwu_warnings)
target_link_options(keyword-updater-open-dll-search PRIVATE -municode)
kwu_windows_image(keyword-updater-open-dll-search ${PROJECT_BINARY_DIR}/cli/keyword-updater.rc)

add_executable(KeywordUpdater-open-dll-search WIN32 ${PROJECT_SOURCE_DIR}/gui/gui_main.cpp)
target_link_libraries(KeywordUpdater-open-dll-search PRIVATE kwu_gui kwu_dll_search_open kwu_warnings)
target_link_options(KeywordUpdater-open-dll-search PRIVATE -municode)
kwu_windows_image(KeywordUpdater-open-dll-search ${PROJECT_BINARY_DIR}/gui/KeywordUpdater.rc)

# The restriction on its own, with and without it.
add_executable(dll_search_probe dll_search_probe.cpp)
target_link_libraries(dll_search_probe PRIVATE kwu_dll_search kwu_warnings)
add_executable(dll_search_probe_open dll_search_probe.cpp)
target_link_libraries(dll_search_probe_open PRIVATE kwu_dll_search_open kwu_warnings)
foreach(probe IN ITEMS dll_search_probe dll_search_probe_open)
  target_link_options(${probe} PRIVATE -municode)
endforeach()

set_target_properties(keyword-updater-open-dll-search PROPERTIES OUTPUT_NAME keyword-updater
                      RUNTIME_OUTPUT_DIRECTORY ${open_dir})
set_target_properties(KeywordUpdater-open-dll-search PROPERTIES OUTPUT_NAME KeywordUpdater
                      RUNTIME_OUTPUT_DIRECTORY ${open_dir})

add_test(NAME e2e_dll_planting
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/dll_planting.sh $<TARGET_FILE:KeywordUpdater>
                 $<TARGET_FILE:keyword-updater> $<TARGET_FILE:KeywordUpdater-open-dll-search>
                 $<TARGET_FILE:keyword-updater-open-dll-search> $<TARGET_FILE:dialog_driver>
                 $<TARGET_FILE:dll_marker> $<TARGET_FILE:dll_search_probe> $<TARGET_FILE:dll_search_probe_open>
                 ${PROJECT_SOURCE_DIR}/samples/PureBasic.prefs ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(e2e_dll_planting PROPERTIES TIMEOUT 300)
