# Helpers for the project's own targets.
#
# velmora_library(NAME [FOLDERS ...] [DEPS ...]): a static library from every
# .cpp file of the current folder and its subfolders (or of the FOLDERS named,
# each with its subfolders; "." names the current folder's own files) except
# tests/, gui_tests/ and test_support/, with the repository root and libs/ on
# the include path, compiled in batches like the tests (below). (A precompiled header does not pay here: loading it
# costs the small files more than it saves the large ones.)
#
# velmora_tests(LABEL [DEPS ...] [UNBATCHED ...] [PER_TEST ...] [FOLDER name]
# [SUITE_PROCESSES] [LAUNCHER command...]): one GoogleTest program from every
# .cpp file in a tests/ folder (or the FOLDER named) below the current one,
# registered with CTest under LABEL as a few suites per process (see
# cmake/test_suites.cmake), a process per suite with SUITE_PROCESSES (suites
# that set up process-wide state), or one per case for the PER_TEST suites,
# whose cases each need a process of their own; every test program links the shared test support
# (libs/test_support) and reuses its precompiled header. Paths of the checkout
# and the build come from "test_support/build_paths.h", not from the command
# line, so that test files that do not need them compile the same in every
# checkout. Windowed tests live in gui_tests/ folders (never part of a
# library) and run through a LAUNCHER that gives them a display
# (scripts/with-xvfb.sh, an X server for each process), beside the other tests
# (cmake/test_suites.cmake).
#
# Sources are compiled in batches: the files of one folder, up to
# VELMORA_BATCH of them, are included one after another into a generated
# source and compiled together. Every file that includes the standard library
# (and GoogleTest, in the tests) instantiates the same templates again
# (std::string's members are not instantiated in the library since C++20); a
# batch does that once for all its files, which more than halves the CPU time
# of compiling them (libs/base tests: 209 s file by file, 72 s in batches
# of eight; sixteen files of the application folder take 60 % of the time of
# two batches of eight).
# The files of a batch share one scope, so names in their anonymous
# namespaces and their static functions must not collide within a folder.
# -DVELMORA_BATCH=1 compiles each file alone; velmora_tests(... UNBATCHED
# sub/folder ...) does so for the tests/ folders below the given subfolders of
# the current one, and a file given compile options or definitions of its own
# (set before the target is declared) is always compiled alone.
# CMake's own unity build (UNITY_BUILD) is not used in place of this: it
# batches all sources of a target in the order given, across folders, so
# that files of different folders share a scope (libs/base does not compile
# that way, in batches of 8 or 16: json_reader.cpp's one_of meets
# object_notation_records.cpp's); keeping to a folder takes its GROUP mode,
# which has no batch size; and its generated sources include the files by
# their absolute path, which differs from checkout to checkout, so the
# compiler cache shared by the checkouts would miss.
set(VELMORA_BATCH 16 CACHE STRING "Source files of one folder compiled together (1: each alone)")

# velmora_batches(OUT TARGET UNBATCHED SOURCES...): the sources to compile for
# TARGET: per folder, files in even batches of at most VELMORA_BATCH, each
# batch a generated file that includes them by their path below the checkout
# (so that the generated text is the same in every checkout); a folder's only
# file, files with options of their own, and the files below the UNBATCHED
# list of folders, are compiled as they are.
function(velmora_batches out target unbatched)
    set(result)
    set(folders)
    foreach(source IN LISTS ARGN)
        get_filename_component(folder ${source} DIRECTORY)
        list(APPEND folders ${folder})
    endforeach()
    list(REMOVE_DUPLICATES folders)
    list(SORT folders)
    foreach(folder IN LISTS folders)
        set(files)
        foreach(source IN LISTS ARGN)
            get_filename_component(source_folder ${source} DIRECTORY)
            if(source_folder STREQUAL folder)
                list(APPEND files ${source})
            endif()
        endforeach()
        list(SORT files)
        foreach(file IN LISTS files)
            get_source_file_property(options ${file} COMPILE_OPTIONS)
            get_source_file_property(definitions ${file} COMPILE_DEFINITIONS)
            if(options OR definitions)
                list(REMOVE_ITEM files ${file})
                list(APPEND result ${file})
            endif()
        endforeach()
        list(LENGTH files count)
        set(alone FALSE)
        foreach(prefix IN LISTS unbatched)
            string(FIND "${folder}/" "${CMAKE_CURRENT_SOURCE_DIR}/${prefix}/" at)
            if(at EQUAL 0)
                set(alone TRUE)
            endif()
        endforeach()
        if(alone OR count LESS_EQUAL 1 OR VELMORA_BATCH LESS_EQUAL 1)
            list(APPEND result ${files})
            continue()
        endif()
        math(EXPR batches "(${count} + ${VELMORA_BATCH} - 1) / ${VELMORA_BATCH}")
        file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${folder})
        string(REPLACE "/" "_" stem ${relative})
        set(index 0)
        foreach(batch RANGE 1 ${batches})
            # Batch b takes files [index, count * b / batches).
            math(EXPR end "${count} * ${batch} / ${batches}")
            set(content "// Generated by cmake/targets.cmake: source files compiled together.\n")
            while(index LESS end)
                list(GET files ${index} file)
                file(RELATIVE_PATH path ${CMAKE_SOURCE_DIR} ${file})
                string(APPEND content "#include \"${path}\"\n")
                math(EXPR index "${index} + 1")
            endwhile()
            set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches/${stem}_${batch}.cpp)
            file(CONFIGURE OUTPUT ${generated} CONTENT "${content}" @ONLY)
            list(APPEND result ${generated})
        endforeach()
        # The files still show as the program's sources, compiled through the batches.
        set_source_files_properties(${files} PROPERTIES HEADER_FILE_ONLY ON)
        list(APPEND result ${files})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

function(velmora_library name)
    cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS" ${ARGN})
    if(NOT ARG_FOLDERS)
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    else()
        set(sources)
        foreach(folder IN LISTS ARG_FOLDERS)
            if(folder STREQUAL ".")
                file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
            else()
                file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
            endif()
            list(APPEND sources ${found})
        endforeach()
    endif()
    list(FILTER sources EXCLUDE REGEX "/tests/|/gui_tests/|/test_support/|/bench/|/main\\.cpp$")
    if(sources)
        velmora_batches(sources ${name} "" ${sources})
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
    cmake_parse_arguments(ARG "SUITE_PROCESSES" "FOLDER" "DEPS;UNBATCHED;PER_TEST;LAUNCHER" ${ARGN})
    if(NOT ARG_FOLDER)
        set(ARG_FOLDER tests)
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources INCLUDE REGEX "/${ARG_FOLDER}/[^/]*\\.cpp$")
    if(NOT sources)
        return()
    endif()
    set(target ${label}_tests)
    velmora_batches(sources ${target} "${ARG_UNBATCHED}" ${sources})
    add_executable(${target} ${sources})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_compile_options(${target} PRIVATE ${VELMORA_WARNINGS} ${VELMORA_TEST_CODE_OPTIONS})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gtest_main)
    target_precompile_headers(${target} REUSE_FROM test_support)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
    file(GENERATE OUTPUT ${include_file} CONTENT
        "set(PROGRAM [==[$<TARGET_FILE:${target}>]==])\nset(LABEL ${label})\nset(PER_TEST ${ARG_PER_TEST})\nset(SUITE_PROCESSES ${ARG_SUITE_PROCESSES})\nset(LAUNCHER [==[${ARG_LAUNCHER}]==])\ninclude(${CMAKE_SOURCE_DIR}/cmake/test_suites.cmake)\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
