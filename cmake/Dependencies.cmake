# Debian 12 packages; scripts/install-deps.sh installs them all.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Protobuf REQUIRED)
find_package(gRPC CONFIG REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(zstd CONFIG REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(EXPAT REQUIRED)

pkg_check_modules(SQLCIPHER REQUIRED IMPORTED_TARGET sqlcipher)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(NGHTTP2 REQUIRED IMPORTED_TARGET libnghttp2)
# The web process's script thread runs a GLib main context; timers are its sources.
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# liblzf ships no pkg-config file on Debian.
find_path(LZF_INCLUDE_DIR lzf.h PATH_SUFFIXES liblzf)
find_library(LZF_LIBRARY lzf)
if(NOT LZF_INCLUDE_DIR OR NOT LZF_LIBRARY)
  message(FATAL_ERROR "liblzf not found (apt-get install liblzf-dev)")
endif()
add_library(qm_lzf INTERFACE)
target_include_directories(qm_lzf INTERFACE ${LZF_INCLUDE_DIR})
target_link_libraries(qm_lzf INTERFACE ${LZF_LIBRARY})

if(NOT QM_NATIVE_ONLY)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
  pkg_check_modules(WEBKIT_EXT REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
endif()

if(QM_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # Every test program registers its tests here. Listing them runs the
  # program right after it links; a sanitizer build going on beside a busy
  # test run (scripts/test.sh) can take far longer than CMake's 5 s for it.
  function(qm_discover_tests target)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 ${ARGN})
  endfunction()
endif()
if(QM_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
