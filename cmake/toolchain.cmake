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

# Linking with lld takes a sixth of the time the default linker takes on the
# large sanitized test programs.
find_program(VELMORA_LLD ld.lld)
if(VELMORA_LLD)
    add_link_options(-fuse-ld=lld)
endif()

if(VELMORA_SANITIZE)
    set(VELMORA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
                                -fno-omit-frame-pointer)
    add_compile_options(${VELMORA_SANITIZER_FLAGS})
    add_link_options(${VELMORA_SANITIZER_FLAGS})
    # Sanitized executables are linked at fixed addresses: as position-
    # independent executables they carry millions of relative relocations
    # (instrumented globals, debug tables), and applying them took half of
    # each test process's start-up. Shipped builds stay position independent.
    add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
    # The code under test carries both sanitizers. The tests' own code keeps
    # AddressSanitizer (it reads what that code returns) but not the
    # undefined-behaviour checks, which cost a third of its compile time; the
    # benchmarks, only compiled here so that they keep building, carry none.
    set(VELMORA_TEST_CODE_OPTIONS -fno-sanitize=undefined)
    set(VELMORA_BENCH_CODE_OPTIONS -fno-sanitize=all)
    if(CMAKE_BUILD_TYPE STREQUAL "Debug")
        # The sanitized build is compiled for its tests' sake: at -O0, which
        # compiles in less than half the time of -O1, with line tables and
        # function names (what the sanitizers' reports need) instead of full
        # debug information, whose types, locals and variable tracking cost a
        # quarter of the compile time. For a debugger session, configure with
        # -DVELMORA_DEBUG_INFO=-g. QuickJS, built without sanitizers, keeps
        # -O1 (dependencies.cmake): the plug-in tests run their scripts on it.
        set(VELMORA_DEBUG_INFO -g1 CACHE STRING "Debug-information option of the sanitized Debug build")
        add_compile_options(-O0 ${VELMORA_DEBUG_INFO})
    endif()
endif()

if(VELMORA_FUZZ)
    # Coverage for libFuzzer in every object; only the fuzz programs link its
    # runtime (fuzz/CMakeLists.txt).
    set(VELMORA_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                           -fno-omit-frame-pointer)
    add_compile_options(${VELMORA_FUZZ_FLAGS})
    add_link_options(-fsanitize=address,undefined)
endif()
