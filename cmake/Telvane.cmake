# Helpers shared by every module's CMakeLists.txt.

# tv_add_test(NAME LABEL label SOURCES a.cpp ... [LIBS lib ...] [ENV VAR=VAL ...])
# One GoogleTest executable; its tests are discovered when ctest runs and carry the label.
function(tv_add_test name)
  if(NOT TELVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(props LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
  if(T_ENV)
    list(APPEND props ENVIRONMENT "${T_ENV}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES ${props})
endfunction()

# tv_add_fuzz(NAME LABEL label SOURCES fuzz.cpp ... [LIBS lib ...] CORPUS dir)
# A libFuzzer entry point (LLVMFuzzerTestOneInput). The normal build links it with a
# replay driver that runs every file of the seed corpus through it, as one ctest test.
# scripts/fuzz builds the same sources with clang's -fsanitize=fuzzer.
function(tv_add_fuzz name)
  cmake_parse_arguments(F "" "LABEL;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(TELVANE_LIBFUZZER)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    return()
  endif()
  if(NOT TELVANE_TESTS)
    return()
  endif()
  add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tools/fuzz/replay_main.cpp)
  target_link_libraries(${name} PRIVATE ${F_LIBS} Threads::Threads)
  add_test(NAME ${name} COMMAND ${name} ${F_CORPUS})
  set_tests_properties(${name} PROPERTIES LABELS "${F_LABEL};fuzz" TIMEOUT 300)
endfunction()
