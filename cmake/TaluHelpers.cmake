# talu_library(NAME SOURCES... [DEPS libs...])
# Declares one module library. DEPS lists what it may link; the layering of the project is
# the set of these lists.
function(talu_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# talu_test(NAME SOURCES... [DEPS libs...] [LABELS labels...])
# One GoogleTest executable registered as one CTest test.
function(talu_test name)
  if(NOT TALU_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  # Tests on the one shared X display run one at a time, so key presses and screenshots reach
  # the window of the test that made them.
  if("display" IN_LIST ARG_LABELS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK x_display)
  endif()
endfunction()

# talu_fuzz_target(NAME SOURCES... [DEPS libs...])
# A libFuzzer target; only built in the fuzz build (clang, -DTALU_FUZZ=ON), which builds
# nothing else that the targets do not link.
function(talu_fuzz_target name)
  if(NOT TALU_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(talu_fuzz_all ${name})
endfunction()
