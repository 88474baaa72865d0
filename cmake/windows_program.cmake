# What each shipped Windows program carries beyond its code: icon, manifest
# and version resource from one template, and the header flags that only
# hold for our own programs (checked by tests/e2e/check_executable_image.sh).
enable_language(RC)

set(KWU_ICON ${PROJECT_SOURCE_DIR}/desktop/resources/KeywordUpdater.ico)

# kwu_program_resources(TARGET FILE-NAME DESCRIPTION MANIFEST-TEMPLATE)
# Gives TARGET its icon, manifest and version resource.
function(kwu_program_resources target file_name description manifest_template)
  get_filename_component(name ${file_name} NAME_WE)
  set(KWU_RC_FILE ${file_name})
  set(KWU_RC_NAME ${name})
  set(KWU_RC_DESCRIPTION ${description})
  set(KWU_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${name}.manifest)
  configure_file(${manifest_template} ${KWU_RC_MANIFEST} @ONLY)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/desktop/resources/program.rc.in ${script} @ONLY)
  # windres reads the manifest and the icon; a change of either rebuilds.
  set_property(SOURCE ${script} APPEND PROPERTY OBJECT_DEPENDS ${KWU_RC_MANIFEST} ${KWU_ICON})
  kwu_windows_image(${target} ${script})
endfunction()

# kwu_windows_image(TARGET RESOURCE-SCRIPT): a build of a shipped program.
function(kwu_windows_image target script)
  target_sources(${target} PRIVATE ${script})
  # The script takes the build's version from build_version.h, which no
  # build tool learns from windres: a new version rebuilds the resources.
  target_link_libraries(${target} PRIVATE kwu_version)
  set_property(SOURCE ${script} APPEND PROPERTY OBJECT_DEPENDS ${KWU_VERSION_HEADER})
  # No structured exception handlers anywhere in our images (the runtime's
  # exceptions unwind by DWARF tables, and nothing registers a handler in
  # the thread's chain), so Windows may refuse any that appear.
  target_link_options(${target} PRIVATE LINKER:--no-seh)
endfunction()
