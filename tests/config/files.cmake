# Tests of the file half of the configuration core: paths, the config update,
# the backup store and the status line. Included from tests/config/CMakeLists.txt.
add_executable(keywright_files_tests
  ${CMAKE_CURRENT_LIST_DIR}/files/support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files/path_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files/update_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files/backup_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files/status_test.cpp
)
target_link_libraries(keywright_files_tests PRIVATE
  GTest::gtest_main keywright_config keywright_fake_tasklist keywright_warnings)
keywright_add_gtest(keywright_files_tests PREFIX "files.")

# The same core over the platform's fault seam, for failures the system cannot
# be made to produce on demand (a write or close failing part-way).
get_target_property(keywright_files_core_sources keywright_config SOURCES)
set(keywright_files_faulty_sources)
foreach(source IN LISTS keywright_files_core_sources)
  if(NOT IS_ABSOLUTE ${source})
    set(source ${PROJECT_SOURCE_DIR}/config/${source})
  endif()
  list(APPEND keywright_files_faulty_sources ${source})
endforeach()
add_library(keywright_files_config_faulty STATIC ${keywright_files_faulty_sources})
target_include_directories(keywright_files_config_faulty PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(keywright_files_config_faulty PUBLIC keywright_platform_faulty keywright_toml PRIVATE keywright_warnings)

add_executable(keywright_files_fault_tests
  ${CMAKE_CURRENT_LIST_DIR}/files/support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files/fault_test.cpp
)
target_link_libraries(keywright_files_fault_tests PRIVATE
  GTest::gtest_main keywright_files_config_faulty keywright_warnings)
keywright_add_gtest(keywright_files_fault_tests PREFIX "files.")
