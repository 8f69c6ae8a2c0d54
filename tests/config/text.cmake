# Text rules, Unicode tables, input normalisation and the managed-block merge.
add_executable(keywright_text_tests
  ${CMAKE_CURRENT_LIST_DIR}/text/unicode_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text/text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text/inputs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text/merge_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text/toml_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text/guard_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text/doctor_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text/online_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text/messages_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text/toml_values.cpp
)
target_link_libraries(keywright_text_tests PRIVATE GTest::gtest_main keywright_config keywright_tomlpp
                                                   keywright_warnings)
keywright_add_gtest(keywright_text_tests PREFIX "text.")

# The committed tables must equal a fresh generation from the system's Unicode
# data; skipped (exit 77) where that data is not installed.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_test(NAME text.UnicodeTablesAreCurrent
      COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/gen_unicode_tables.py
              --check ${PROJECT_SOURCE_DIR}/config/unicode_tables.cpp)
    set_tests_properties(text.UnicodeTablesAreCurrent PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endif()
