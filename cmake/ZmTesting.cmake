# SPDX-License-Identifier: GPL-3.0-or-later
# zm_add_gtest(<name> SOURCES ... DEPS ... [LABELS ...])
# Builds one GoogleTest program from a folder's tests/ and registers every
# test case with CTest. Tests run with a private working directory.
# Called only from code under if(BUILD_TESTING), the one guard style of the
# project: a folder adds its tests/ inside such a guard.
function(zm_add_gtest name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE zm_compile_options ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # The checks bind the packed packet fields to references (EXPECT_EQ and
  # friends take their arguments by reference): in the tests' own code that
  # is left to the compiler, which reads packed fields byte-wise; the
  # libraries under test keep the alignment check.
  # (Set on the sources: their options come after the shared ones that
  # switch the checks on.)
  if(ZM_SANITIZE MATCHES "undefined")
    set_property(SOURCE ${A_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=alignment)
  endif()
  target_compile_definitions(${name} PRIVATE
    ZM_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    ZM_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES LABELS "${A_LABELS}" TIMEOUT 300
    DISCOVERY_TIMEOUT 60)
endfunction()
