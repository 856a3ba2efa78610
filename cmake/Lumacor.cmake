# One library per folder: every .cpp of the folder (not of its subfolders) is part of it.
function(lumacor_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  # lumacor.cpp is the program's entry, never part of a library.
  list(FILTER sources EXCLUDE REGEX "/lumacor\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# Sanitize runs check for leaks, in the tests and in every program they start
# (the simulated sign, the program itself), which inherit this environment.
# Only memory that Qt and the system libraries keep for the process's life is
# suppressed, each entry justified in the file.
set(LUMACOR_LSAN_SUPPRESSIONS ${PROJECT_SOURCE_DIR}/tests/support/lsan.supp)
set(LUMACOR_TEST_ENV QT_QPA_PLATFORM=offscreen)
if(CMAKE_BUILD_TYPE STREQUAL "Sanitize")
  list(APPEND LUMACOR_TEST_ENV ASAN_OPTIONS=detect_leaks=1
       LSAN_OPTIONS=suppressions=${LUMACOR_LSAN_SUPPRESSIONS}:print_suppressions=0)
endif()

# One test program per tests/<subsystem>, each case its own ctest entry.
function(lumacor_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  # One test program per folder: linking one program per test file cost more
  # than compiling the tests on small machines.
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  set(target ${folder}_tests)
  add_executable(${target} ${tests})
  target_link_libraries(${target} PRIVATE testsupport ${ARG_DEPS})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    # Parameter values may print as raw bytes (pointers): name cases by index.
    NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "${LUMACOR_TEST_ENV}"
               TIMEOUT 120)
endfunction()

# A libFuzzer target of one file reader (clang only), built with -DLUMACOR_FUZZ=ON.
function(lumacor_fuzz_target name library)
  if(LUMACOR_FUZZ)
    add_executable(${name} ${name}.cpp)
    target_link_libraries(${name} PRIVATE ${library})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  endif()
endfunction()
