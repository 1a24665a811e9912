# Compiler settings shared by every target of ours.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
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
        # Sanitized tests at -O0 are needlessly slow.
        add_compile_options(-O1)
    endif()
endif()
