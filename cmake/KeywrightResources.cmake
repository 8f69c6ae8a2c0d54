# The Windows resources of the two programs (resources/): the application
# manifest, built into the Windows build only by the MinGW-w64 resource
# compiler.
#
#   keywright_windows_resources(<target>)
#     adds <build>/<target>.rc, made from resources/resources.rc.in, to <target>.

function(keywright_windows_resources target)
  set(KEYWRIGHT_RC_MANIFEST ${PROJECT_SOURCE_DIR}/resources/keywright.manifest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/resources/resources.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres reads the manifest itself: a changed manifest must rebuild the object.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${KEYWRIGHT_RC_MANIFEST})
endfunction()
