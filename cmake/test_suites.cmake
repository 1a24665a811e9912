# Registers a GoogleTest program with CTest as one test per test suite, run as
# "PROGRAM --gtest_filter=Suite.*". Run by CTest itself (a TEST_INCLUDE_FILES
# script, so the program is listed when the tests run, not when it is built).
# velmora_tests() writes a small include file per program that sets PROGRAM
# and LABEL and then includes this one. Tests are named "LABEL:Suite".
#
# One process per suite rather than per test: the sanitized test programs are
# large, and starting one (registering the instrumented globals, the leak
# check at exit) costs about a CPU-second, which for one process per test was
# most of the time the tests took.

if(NOT EXISTS "${PROGRAM}")
    add_test("${LABEL}_NOT_BUILT" "${PROGRAM}")
    return()
endif()

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "listing the tests of ${PROGRAM} failed (${status}): ${errors}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
# Tests that need a display run through the launcher, one at a time.
set(lock "")
if(LAUNCHER)
    set(lock RESOURCE_LOCK display)
endif()
set(suite "")
set(per_test -1)
foreach(line IN LISTS lines)
    # Suite lines start in the first column and end with "." (a type or value
    # parameter follows as a "#" comment); test names are indented.
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( *#.*)?$")
        set(suite "${CMAKE_MATCH_1}")
        list(FIND PER_TEST "${suite}" per_test)
        if(suite MATCHES "(^|/)DISABLED_" OR per_test GREATER -1)
            continue()
        endif()
        # Two programs may hold suites of one name: the label tells them apart.
        add_test("${LABEL}:${suite}" ${LAUNCHER} "${PROGRAM}" "--gtest_filter=${suite}.*")
        set_tests_properties("${LABEL}:${suite}" PROPERTIES LABELS "${LABEL}" ${lock})
    elseif(line MATCHES "^  ([A-Za-z0-9_/]+)( *#.*)?$" AND per_test GREATER -1)
        # Suites whose cases need a process each (process-wide state that a
        # case must find untouched).
        set(test "${CMAKE_MATCH_1}")
        if(NOT test MATCHES "^DISABLED_")
            add_test("${LABEL}:${suite}.${test}" ${LAUNCHER} "${PROGRAM}" "--gtest_filter=${suite}.${test}")
            set_tests_properties("${LABEL}:${suite}.${test}" PROPERTIES LABELS "${LABEL}" ${lock})
        endif()
    endif()
endforeach()
