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
  # Helpers every test may use (tools/testsupport).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tools/testsupport)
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
# scripts/fuzz builds the same sources with clang's -fsanitize=fuzzer (TELVANE_LIBFUZZER=ON).
function(tv_add_fuzz name)
  cmake_parse_arguments(F "" "LABEL;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(TELVANE_LIBFUZZER)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    # scripts/fuzz finds each entry point's seed corpus beside the program.
    file(WRITE ${CMAKE_BINARY_DIR}/bin/${name}.corpus "${F_CORPUS}\n")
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

# tv_module_tests(LABEL label LIBS lib ... [ENV VAR=VAL ...] [SLOW file-stem ...])
# Every tests/*_test.cpp of the calling module becomes its own test program
# (<label>_<file>), so one broken test file never stops the others from building.
function(tv_module_tests)
  if(NOT TELVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(M "" "LABEL" "LIBS;ENV;SLOW" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    # SLOW names the files whose tests run many transfers against outside peers.
    set(timeout 120)
    if(stem IN_LIST M_SLOW)
      set(timeout 900)
    endif()
    tv_add_test(${M_LABEL}_${stem} LABEL ${M_LABEL} SOURCES ${src} LIBS ${M_LIBS} ENV ${M_ENV} TIMEOUT ${timeout})
    target_compile_definitions(${M_LABEL}_${stem} PRIVATE
      TV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      TV_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  endforeach()
endfunction()

# tv_shared_module(NAME [LIBS ...]): a shared library from src/*.cpp with include/ public.
function(tv_shared_module name)
  cmake_parse_arguments(S "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${name} SHARED ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${S_LIBS})
endfunction()
