# Compiler settings shared by every target of ours.

# The compiler cache serves objects across checkouts: paths below the
# checkout's root are hashed relative to it (with -fdebug-prefix-map below
# keeping them out of the objects), and objects built with a precompiled header
# stay valid (its defines and the freshly written .gch are judged by content).
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(VELMORA_CCACHE env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${VELMORA_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${VELMORA_CCACHE})
endif()

# Builds from different checkouts share cache entries: keep absolute source
# paths out of the objects.
add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)

set(VELMORA_WARNINGS -Wall -Wextra -Wpedantic)

if(VELMORA_SANITIZE)
    set(VELMORA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
                                -fno-omit-frame-pointer)
    add_compile_options(${VELMORA_SANITIZER_FLAGS})
    add_link_options(${VELMORA_SANITIZER_FLAGS})
    if(CMAKE_BUILD_TYPE STREQUAL "Debug")
        # Sanitized code at -O0 runs needlessly slowly: the libraries, the
        # programs and QuickJS are built at -O1. The test files themselves are
        # assertions around library calls, where -O1 costs more than twice the
        # compile time of -O0 and saves the tests little: they stay at -O0
        # (velmora_tests and the shared test support).
        add_compile_options(-O1)
        set(VELMORA_TEST_OPTIMIZATION -O0)
        # Line tables and function names are what the sanitizers' reports
        # need; full debug information (types, locals, variable tracking) is
        # a quarter of the compile time at -O1. For a debugger session,
        # configure with -DVELMORA_DEBUG_INFO=-g.
        set(VELMORA_DEBUG_INFO -g1 CACHE STRING "Debug-information option of the sanitized Debug build")
        add_compile_options(${VELMORA_DEBUG_INFO})
    endif()
endif()
