/*
 * Chooses the decompression algorithm for an incoming message from its grpc-encoding header and
 * compressed flag, then decompresses the payload into out.
 */
#include "grpc-zstd/incoming_message.h"

#include <string>

#include "grpc-zstd/compression_algorithms.h"
#include "grpc-zstd/log.h"
#include "grpc-zstd/message_compress.h"

namespace grpc_zstd {

bool read_incoming_message(std::string_view grpc_encoding, bool compressed_flag,
                           const std::vector<std::string_view>& payload, size_t max_size, std::string& out) {
  message_algorithm algorithm = message_algorithm::none;
  // Without the flag the header is ignored and the payload is taken as it came; an unknown name is
  // logged and handled the same way.
  if (compressed_flag) {
    algorithm = message_algorithm_from_slice(grpc_encoding);
    if (algorithm == message_algorithm::count) {
      std::string name(grpc_encoding);
      log_line(log_severity::error,
               "Invalid incoming message compression algorithm: '%s'. Interpreting incoming data as uncompressed.",
               name.c_str());
      algorithm = message_algorithm::none;
    }
  }
  if (message_decompress(algorithm, payload, max_size, out)) return true;
  log_line(log_severity::error, "Unexpected error decompressing data for algorithm with enum value '%d'.",
           static_cast<int>(algorithm));
  return false;
}

}  // namespace grpc_zstd
