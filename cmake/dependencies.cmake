# Packages from Debian and the two npm packages that scripts/setup.sh unpacks
# into .deps/.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
find_package(fmt 9 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(SQLite3 REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(FLACXX REQUIRED IMPORTED_TARGET flac++)
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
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
add_library(quickjs STATIC
    ${QUICKJS_DIR}/quickjs.c ${QUICKJS_DIR}/libregexp.c ${QUICKJS_DIR}/libunicode.c
    ${QUICKJS_DIR}/cutils.c ${QUICKJS_DIR}/libbf.c)
target_include_directories(quickjs SYSTEM PUBLIC ${QUICKJS_DIR})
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
