# The Windows resources of the two programs (resources/): the application
# manifest, the icon and the version record, built into the Windows build only by the
# MinGW-w64 resource compiler.
#
#   keywright_windows_resources(<target> <description>)
#     adds <build>/<target>.rc, made from resources/resources.rc.in, to <target>.
#     <description> is the file description Explorer shows; "@NAME@" in it
#     stands for the gateway's name the build is made for (KEYWRIGHT_BUILT_NAME).

function(keywright_windows_resources target description)
  set(KEYWRIGHT_RC_MANIFEST ${PROJECT_SOURCE_DIR}/resources/keywright.manifest)
  set(KEYWRIGHT_RC_ICON ${PROJECT_SOURCE_DIR}/resources/keywright.ico)
  string(REPLACE "@NAME@" "${KEYWRIGHT_BUILT_NAME}" KEYWRIGHT_RC_DESCRIPTION "${description}")
  set(KEYWRIGHT_RC_PRODUCT "Keywright（${KEYWRIGHT_BUILT_NAME}）")
  set(KEYWRIGHT_RC_INTERNAL_NAME ${target})
  get_target_property(suffix ${target} SUFFIX)
  if(NOT suffix)
    set(suffix ${CMAKE_EXECUTABLE_SUFFIX})
  endif()
  set(KEYWRIGHT_RC_FILE_NAME ${target}${suffix})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/resources/resources.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres reads these files itself: a change must rebuild the object.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
                              "${KEYWRIGHT_RC_MANIFEST};${KEYWRIGHT_RC_ICON}")
endfunction()
