# Registers a GoogleTest program with CTest as tests of a few suites each, run
# as "PROGRAM --gtest_filter=Suite1.*:Suite2.*". Run by CTest itself (a
# TEST_INCLUDE_FILES script, so the program is listed when the tests run, not
# when it is built). velmora_tests() writes a small include file per program
# that sets PROGRAM, LABEL and the options and then includes this one.
#
# A few suites per process rather than a process per test: the sanitized test
# programs are large, and starting one (registering the instrumented globals,
# the leak check at exit, and for the toolkit's tests baking the font atlas)
# costs two to five CPU-seconds, which for a process per test, and still for
# one per suite, was much of the time the tests took. Consecutive suites of a
# program share a process, eight at most; the test is named
# "LABEL:Suite1,Suite2,..." (so "ctest -R Suite" still finds it).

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
# Tests that need a display run through the launcher, a suite each: they are
# long, and start the editor program themselves. Each has an X server of its
# own and runs beside any other test: scripted input waits for what the window
# shows or the editor writes after each step, never for a fixed time, so a
# loaded machine only makes a test slower. Programs whose suites set up
# process-wide state (SUITE_PROCESSES) run a suite each too.
set(suites_per_process 8)
if(LAUNCHER OR SUITE_PROCESSES)
    set(suites_per_process 1)
endif()

# Registers the suites gathered in `group` as one test.
macro(add_group)
    if(group)
        list(JOIN group "," names)
        list(TRANSFORM group APPEND ".*" OUTPUT_VARIABLE patterns)
        list(JOIN patterns ":" filter)
        add_test("${LABEL}:${names}" ${LAUNCHER} "${PROGRAM}" "--gtest_filter=${filter}")
        set_tests_properties("${LABEL}:${names}" PROPERTIES LABELS "${LABEL}")
        set(group "")
    endif()
endmacro()

set(group "")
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
        list(APPEND group "${suite}")
        list(LENGTH group count)
        if(count GREATER_EQUAL suites_per_process)
            add_group()
        endif()
    elseif(line MATCHES "^  ([A-Za-z0-9_/]+)( *#.*)?$" AND per_test GREATER -1)
        # Suites whose cases need a process each (process-wide state that a
        # case must find untouched, or cases too long to share a test's time
        # limit).
        set(test "${CMAKE_MATCH_1}")
        if(NOT test MATCHES "^DISABLED_")
            add_test("${LABEL}:${suite}.${test}" ${LAUNCHER} "${PROGRAM}" "--gtest_filter=${suite}.${test}")
            set_tests_properties("${LABEL}:${suite}.${test}" PROPERTIES LABELS "${LABEL}")
        endif()
    endif()
endforeach()
add_group()
