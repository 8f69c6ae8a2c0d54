# GoogleTest for the test programs, and the one way they are registered with CTest.
if(CMAKE_CROSSCOMPILING)
  # Debian ships GoogleTest as sources; build them with the cross compiler.
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Newer GoogleTest sources define the GTest:: names themselves.
  foreach(lib gtest gtest_main gmock)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# keywright_add_gtest(<target> [PREFIX <text>] [TIMEOUT <seconds>] [CROSS_TIMEOUT <seconds>])
# Registers every test of a GoogleTest program as its own CTest test. In a cross
# build the program cannot run at build time, so it is listed when CTest runs
# (under Wine, where the first start may have to create the prefix: hence the
# long listing limit). TIMEOUT and CROSS_TIMEOUT limit each test of the program.
function(keywright_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;TIMEOUT;CROSS_TIMEOUT" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "keywright_add_gtest: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(options)
  if(DEFINED arg_PREFIX)
    list(APPEND options TEST_PREFIX ${arg_PREFIX})
  endif()
  if(CMAKE_CROSSCOMPILING)
    list(APPEND options DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 180)
    set(timeout ${arg_CROSS_TIMEOUT})
  else()
    set(timeout ${arg_TIMEOUT})
  endif()
  if(timeout)
    list(APPEND options PROPERTIES TIMEOUT ${timeout})
  endif()
  gtest_discover_tests(${target} ${options})
endfunction()
