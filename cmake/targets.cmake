# Helpers for the project's own targets.
#
# velmora_library(NAME [DEPS ...]): a static library from every .cpp file of the
# current folder and its subfolders except tests/, with the repository root and
# libs/ on the include path. (A precompiled header does not pay here: loading
# it costs the small files more than it saves the large ones.)
#
# velmora_tests(LABEL [DEPS ...]): one GoogleTest program from every .cpp file
# in a tests/ folder below the current one, registered with CTest under LABEL;
# every test program links the shared test support (libs/test_support) and
# reuses its precompiled header. Paths of the checkout and the build come from
# "test_support/build_paths.h", not from the command line, so that test files
# that do not need them compile the same in every checkout.

function(velmora_library name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/tests/|/bench/|/main\\.cpp$")
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/libs)
        target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS})
        target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    else()
        # Nothing built yet: headers only.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/libs)
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

function(velmora_tests label)
    if(NOT VELMORA_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources INCLUDE REGEX "/tests/[^/]*\\.cpp$")
    if(NOT sources)
        return()
    endif()
    set(target ${label}_tests)
    add_executable(${target} ${sources})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_compile_options(${target} PRIVATE ${VELMORA_WARNINGS})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gtest_main)
    target_precompile_headers(${target} REUSE_FROM test_support)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${label})
endfunction()
