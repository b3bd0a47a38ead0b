# qm_add_python_tests(<prefix> <module> <class> BIN_DIR <dir> TESTS <name>...
#                     [ENVIRONMENT <name=value>...])
#
# Registers each <module>.<class>.test_<name> of the calling folder as the
# ctest "<prefix>.<name>". They drive programs under Xvfb, so they carry the
# label gui; QM_BIN_DIR is <dir>, screenshots and logs go to the build's
# test-artifacts folder, and the sample files the tests' courses are made of
# are made once a build (QM_SAMPLE_CACHE).
function(qm_add_python_tests prefix module class)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "BIN_DIR" "TESTS;ENVIRONMENT")
  foreach(name IN LISTS arg_TESTS)
    add_test(NAME ${prefix}.${name}
      COMMAND /usr/bin/python3 -m unittest -v ${module}.${class}.test_${name}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${prefix}.${name} PROPERTIES
      LABELS gui
      TIMEOUT 180
      ENVIRONMENT "QM_BIN_DIR=${arg_BIN_DIR};QM_ARTIFACTS_DIR=${CMAKE_BINARY_DIR}/test-artifacts;QM_SAMPLE_CACHE=${QM_SAMPLE_CACHE};PYTHONDONTWRITEBYTECODE=1;${arg_ENVIRONMENT}")
  endforeach()
endfunction()
