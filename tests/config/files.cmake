# Tests of the file half of the configuration core: paths, the config update,
# the backup store and the status line. Included from tests/config/CMakeLists.txt.
add_executable(keywright_files_tests
  ${CMAKE_CURRENT_LIST_DIR}/files/path_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files/update_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files/backup_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files/status_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files/guard_apply_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files/trust_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files/load_problems_test.cpp
)
target_link_libraries(keywright_files_tests PRIVATE
  GTest::gtest_main keywright_config keywright_test_support keywright_fake_tasklist keywright_warnings)
keywright_add_gtest(keywright_files_tests PREFIX "files.")
