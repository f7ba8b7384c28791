# Shared build rules: warnings as errors, sanitizers, and small helpers for
# libraries, tests, benchmarks and fuzz targets.

add_library(kerbwise_options INTERFACE)
target_compile_options(kerbwise_options INTERFACE -Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # g++ 12 reports impossible overlaps in inlined std::string concatenation at
  # -O2 and above (GCC bug 105329); the warning says nothing about our code.
  target_compile_options(kerbwise_options INTERFACE -Wno-restrict)
endif()
if(KERBWISE_FUZZ)
  # Fuzz targets link libFuzzer themselves; the libraries get coverage and ASan.
  target_compile_options(kerbwise_options INTERFACE -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
  target_link_options(kerbwise_options INTERFACE -fsanitize=address)
endif()
if(KERBWISE_SANITIZE)
  target_compile_options(kerbwise_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                    -fno-sanitize-recover=undefined)
  target_link_options(kerbwise_options INTERFACE -fsanitize=address,undefined)
endif()

# kw_program(name): a program that people start goes into the build's bin/
# folder, all of them together: the desktop application starts the daemon
# that lies beside its own executable, as it does where it is installed.
set(KERBWISE_PROGRAM_DIR ${CMAKE_BINARY_DIR}/bin)
function(kw_program name)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KERBWISE_PROGRAM_DIR})
endfunction()

# kw_library(name SOURCES ... DEPS ...): a package library with include/ as its public headers.
function(kw_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC kerbwise_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# kw_test(name SOURCES ... DEPS ...): one GoogleTest program registered with CTest.
# Tests never inherit the developer's data folders or log settings.
function(kw_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(KERBWISE_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kerbwise_options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}"
                       ENVIRONMENT "KERBWISE_LOG=;NO_COLOR=1")
endfunction()

# kw_bench(name SOURCES ... DEPS ...): a Google Benchmark program under bench/ (not run by CTest),
# with the tests' support (temporary folders, child processes) at hand.
function(kw_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(KERBWISE_FUZZ)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kerbwise_options ${ARG_DEPS} test_support benchmark::benchmark)
endfunction()

# Standalone Asio with one configuration for every file of the program: its
# coroutine frames are allocated and released by functions whose choice
# depends on these macros, so every translation unit must see the same ones.
add_library(kerbwise_asio INTERFACE)
target_compile_definitions(kerbwise_asio INTERFACE ASIO_NO_DEPRECATED ASIO_DISABLE_STD_ALIGNED_ALLOC)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Asio 1.22 recognises C++20 coroutines only on g++ and MSVC by itself.
  target_compile_definitions(kerbwise_asio INTERFACE ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1)
endif()
