# qm_use_api_service(<test target>)
#
# A test that starts the local api-service (tests/grpc-bridge/api_service_process.h):
# the program's path, the service's and the tests' .proto folders, and the
# service built first.
function(qm_use_api_service target)
  target_compile_definitions(${target} PRIVATE
    QM_API_SERVICE_BIN="$<TARGET_FILE:api-service>"
    QM_PROTO_DIR="${PROJECT_SOURCE_DIR}/resources/res/proto"
    QM_TEST_PROTO_DIR="${PROJECT_SOURCE_DIR}/tests/grpc-bridge/proto")
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/grpc-bridge ${PROJECT_SOURCE_DIR}/tests/common)
  add_dependencies(${target} api-service)
endfunction()
