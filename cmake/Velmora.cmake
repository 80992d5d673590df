# Shared build rules for the project's own targets.

set(VELMORA_WARNINGS -Wall -Wextra -Werror -Wno-error=deprecated-declarations)

# The fuzz build (clang 14, libFuzzer) instruments every library for coverage
# and the sanitizers; its warnings stay warnings, as clang's set differs from
# gcc's that the ordinary builds hold to.
option(VELMORA_FUZZ "Build the libFuzzer targets in fuzz/ (clang only)" OFF)
if(VELMORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELMORA_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++-14)")
  endif()
  set(VELMORA_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-deprecated-declarations)
  set(VELMORA_SAN_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
  set(VELMORA_SANITIZER "")
endif()

if(VELMORA_FUZZ)
  # flags set above
elseif(VELMORA_SANITIZER STREQUAL "address")
  set(VELMORA_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
elseif(VELMORA_SANITIZER STREQUAL "thread")
  set(VELMORA_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(VELMORA_SANITIZER)
  message(FATAL_ERROR "VELMORA_SANITIZER must be empty, address or thread")
endif()
if(VELMORA_SAN_FLAGS)
  add_compile_options(${VELMORA_SAN_FLAGS})
  add_link_options(${VELMORA_SAN_FLAGS})
endif()

# Aggregate target: everything the ThreadSanitizer build has to build.
add_custom_target(velmora_concurrency_tests)

function(velmora_target_defaults target)
  target_compile_options(${target} PRIVATE ${VELMORA_WARNINGS})
endfunction()

# velmora_library(<name> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  velmora_target_defaults(${name})
endfunction()

# velmora_test(<name> SOURCES ... DEPS ... [LABELS ...] [GUI])
# Tests labelled "concurrency" are also built by the ThreadSanitizer build; the
# others only by the normal and address-sanitized builds.
function(velmora_test name)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(VELMORA_SANITIZER STREQUAL "thread" AND NOT "concurrency" IN_LIST ARG_LABELS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE velmora_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE velmora_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  velmora_target_defaults(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # The folders the tests need come from the test main (compile definitions):
  # gtest_discover_tests passes only the first entry of an ENVIRONMENT list.
  set(props TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
  if("concurrency" IN_LIST ARG_LABELS)
    add_dependencies(velmora_concurrency_tests ${name})
  endif()
endfunction()

# Aggregate target: every fuzz target.
add_custom_target(velmora_fuzz_targets)

# velmora_fuzz(<name> SOURCES ... DEPS ... [SEEDS <dir>...] [DICT <file>])
# A libFuzzer target (name it fuzz_...), registered as the ctest test <name> (label fuzz)
# that runs it for VELMORA_FUZZ_SECONDS (default 20) over a fresh copy of its
# seed folders and fails on any crash, leak, time-out or sanitizer report.
# Does nothing outside the fuzz build.
function(velmora_fuzz name)
  if(NOT VELMORA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DICT" "SOURCES;DEPS;SEEDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/fuzz)
  target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(velmora_fuzz_targets ${name})
  set(seeds)
  foreach(dir IN LISTS ARG_SEEDS)
    get_filename_component(abs ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND seeds ${abs})
  endforeach()
  set(dict)
  if(ARG_DICT)
    get_filename_component(dict ${ARG_DICT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_SOURCE_DIR}/fuzz/run-target $<TARGET_FILE:${name}>
                   ${CMAKE_BINARY_DIR}/fuzz-work/${name} "${dict}" ${seeds})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
