if(QM_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(QM_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(QM_SANITIZE STREQUAL "fuzzer")
  # clang only: libraries get libFuzzer's coverage hooks; the fuzz targets
  # (tests/fuzz) link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT QM_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QM_SANITIZE must be address, thread, fuzzer or empty")
endif()

# Sanitizer and fuzz reports name files and lines, never variables: line
# tables alone (-g1, after the build type's -g) take these builds about a
# third less time to compile than full debug information.
if(NOT QM_SANITIZE STREQUAL "")
  add_compile_options(-g1)
endif()
