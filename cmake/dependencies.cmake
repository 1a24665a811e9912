# Packages from Debian and the two npm packages that scripts/setup.sh unpacks
# into .deps/.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
find_package(fmt 9 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(CURL 7.85 REQUIRED)
find_package(LibArchive 3.6 REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(FLACXX REQUIRED IMPORTED_TARGET flac++)
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
if(VELMORA_TESTS OR VELMORA_BENCHMARKS)
    # The shared test support (used by the benchmarks too) reports through GoogleTest.
    find_package(GTest REQUIRED)
endif()
if(VELMORA_BENCHMARKS)
    find_package(benchmark REQUIRED)
endif()

set(VELMORA_DEPS_DIR ${CMAKE_SOURCE_DIR}/.deps)
if(NOT EXISTS ${VELMORA_DEPS_DIR}/quickjs/quickjs.c OR
   NOT EXISTS ${VELMORA_DEPS_DIR}/onnxruntime/include/onnxruntime_c_api.h)
    message(FATAL_ERROR "QuickJS or ONNX Runtime missing from ${VELMORA_DEPS_DIR}: run scripts/setup.sh")
endif()

# QuickJS core as a static library; its own flags, none of our warnings or
# sanitizers. quickjs-libc is deliberately left out.
set(QUICKJS_DIR ${VELMORA_DEPS_DIR}/quickjs)
file(STRINGS ${QUICKJS_DIR}/VERSION QUICKJS_VERSION)

# Our patches, applied in this order to copies of quickjs.c, quickjs.h,
# libregexp.c and libregexp.h in the build tree, never to .deps; the copies are
# made again whenever a patch or the unpacked sources change:
# - quickjs-immutable-buffers.patch: immutable ArrayBuffers and a few class
#   queries;
# - quickjs-limits.patch: the C-stack check that JSON.stringify, Array.isArray
#   and the function-realm lookup lack (deep nesting crashed the process), and
#   the interrupt handler polled by the regular-expression matcher and by the
#   array methods' loops over array-likes (they ran past any time limit).
find_program(PATCH_PROGRAM patch REQUIRED)
set(QUICKJS_PATCHES ${CMAKE_SOURCE_DIR}/cmake/quickjs-immutable-buffers.patch
    ${CMAKE_SOURCE_DIR}/cmake/quickjs-limits.patch)
set(QUICKJS_PATCHED_FILES quickjs.c quickjs.h libregexp.c libregexp.h)
set(QUICKJS_PATCHED_DIR ${CMAKE_BINARY_DIR}/quickjs-patched)
set(quickjs_stamp "")
foreach(file IN LISTS QUICKJS_PATCHES QUICKJS_PATCHED_FILES)
    if(NOT IS_ABSOLUTE ${file})
        set(file ${QUICKJS_DIR}/${file})
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(SHA256 ${file} digest)
    string(APPEND quickjs_stamp "${digest} ")
endforeach()
set(quickjs_stamp_file ${QUICKJS_PATCHED_DIR}/.stamp)
if(EXISTS ${quickjs_stamp_file})
    file(READ ${quickjs_stamp_file} quickjs_old_stamp)
endif()
if(NOT quickjs_old_stamp STREQUAL quickjs_stamp)
    file(REMOVE_RECURSE ${QUICKJS_PATCHED_DIR})
    list(TRANSFORM QUICKJS_PATCHED_FILES PREPEND ${QUICKJS_DIR}/ OUTPUT_VARIABLE quickjs_sources)
    file(COPY ${quickjs_sources} DESTINATION ${QUICKJS_PATCHED_DIR})
    foreach(patch IN LISTS QUICKJS_PATCHES)
        execute_process(COMMAND ${PATCH_PROGRAM} -p1 --quiet --forward -d ${QUICKJS_PATCHED_DIR} -i ${patch}
                        RESULT_VARIABLE quickjs_patch_status)
        if(NOT quickjs_patch_status EQUAL 0)
            get_filename_component(name ${patch} NAME)
            message(FATAL_ERROR "cmake/${name} does not apply to ${QUICKJS_DIR}")
        endif()
    endforeach()
    # Fresh times, so that every object built from an earlier copy is rebuilt
    # (file(COPY) keeps the unpacked files' times).
    list(TRANSFORM QUICKJS_PATCHED_FILES PREPEND ${QUICKJS_PATCHED_DIR}/ OUTPUT_VARIABLE quickjs_copies)
    file(TOUCH ${quickjs_copies})
    file(WRITE ${quickjs_stamp_file} "${quickjs_stamp}")
endif()

add_library(quickjs STATIC
    ${QUICKJS_PATCHED_DIR}/quickjs.c ${QUICKJS_PATCHED_DIR}/libregexp.c ${QUICKJS_DIR}/libunicode.c
    ${QUICKJS_DIR}/cutils.c ${QUICKJS_DIR}/libbf.c)
target_include_directories(quickjs SYSTEM PUBLIC ${QUICKJS_PATCHED_DIR} ${QUICKJS_DIR})
target_compile_definitions(quickjs PRIVATE _GNU_SOURCE CONFIG_VERSION="${QUICKJS_VERSION}" CONFIG_BIGNUM)
target_compile_options(quickjs PRIVATE -w -fno-sanitize=all)
if(VELMORA_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(quickjs PRIVATE -O1)
endif()
set_target_properties(quickjs PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
target_link_libraries(quickjs PUBLIC m Threads::Threads)

# ONNX Runtime: only the C API header at build time; the library is opened with
# dlopen at run time.
add_library(onnxruntime_headers INTERFACE)
target_include_directories(onnxruntime_headers SYSTEM INTERFACE ${VELMORA_DEPS_DIR}/onnxruntime/include)
target_link_libraries(onnxruntime_headers INTERFACE ${CMAKE_DL_LIBS})
set(VELMORA_ORT_LIBRARY ${VELMORA_DEPS_DIR}/onnxruntime/lib/libonnxruntime.so)

# The GUI: SDL2 for the window and input, Dear ImGui 1.86 (Debian's static
# library with its SDL2, OpenGL 3 and Vulkan back ends), libGL for reading the
# frame back, Vulkan for the second renderer, libpng for captures.
# SDL2's pkg-config flags carry -D_REENTRANT (no meaning to glibc), which
# would reach every test file through the editor library and keep the shared
# precompiled header from being used: only its folders and libraries are taken.
pkg_check_modules(SDL2 REQUIRED sdl2)
add_library(sdl2 INTERFACE)
target_include_directories(sdl2 SYSTEM INTERFACE ${SDL2_INCLUDE_DIRS})
target_link_libraries(sdl2 INTERFACE ${SDL2_LINK_LIBRARIES})
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(VULKAN REQUIRED IMPORTED_TARGET vulkan)
# sd-bus, for the desktop portal's file dialogs.
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(PNG REQUIRED)
find_program(ZSTD_PROGRAM zstd REQUIRED)
if(NOT EXISTS ${VELMORA_DEPS_DIR}/phosphor/Phosphor.ttf)
    message(FATAL_ERROR "The Phosphor icon font is missing from ${VELMORA_DEPS_DIR}: run scripts/setup.sh")
endif()
