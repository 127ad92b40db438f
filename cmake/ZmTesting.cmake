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

# zm_add_gui_test(<name> SOURCES ... DEPS ... [LABELS ...] [SCREEN 1280x1024])
# As zm_add_gtest, for tests of the window layer: only with ZM_BUILD_GUI,
# labelled "gui", linked with the GUI test support (guisupport/) and a
# main() that makes the QApplication and refuses to run without the
# pinned fonts. Each test runs in the fixed surroundings of
# cmake/ZmGuiEnvironment.cmake (offscreen 1024 × 768 unless SCREEN says
# otherwise).
function(zm_add_gui_test name)
  if(NOT BUILD_TESTING OR NOT ZM_BUILD_GUI)
    return()
  endif()
  cmake_parse_arguments(A "" "SCREEN" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE zm_compile_options ${A_DEPS} zmguitestmain zmguitest
                        GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(ZM_SANITIZE MATCHES "undefined")
    set_property(SOURCE ${A_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=alignment)
  endif()
  target_compile_definitions(${name} PRIVATE
    ZM_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    ZM_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # The settings go through `cmake -E env` in front of the test program:
  # a test property cannot carry a list of them through test discovery.
  if(A_SCREEN)
    zm_gui_environment(_zm_env SCREEN ${A_SCREEN})
  else()
    zm_gui_environment(_zm_env)
  endif()
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${_zm_env}")
  include(GoogleTest)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES LABELS gui TIMEOUT 300
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS)
  if(A_LABELS)
    # Test discovery passes one value per property; more labels are set by
    # a script that ctest runs after it has read the discovered tests.
    set(_zm_labels "gui;${A_LABELS}")
    set(_zm_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${_zm_script}
         "if(DEFINED ${name}_TESTS)\n"
         "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${_zm_labels}\")\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_zm_script})
  endif()
endfunction()
