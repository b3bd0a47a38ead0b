/*
 * Converts between gRPC byte buffers and plain messages using the zstd codec: a reply carrying a
 * transformed frame is decoded, and anything else passes through as sent.
 */
#include "grpc-zstd/byte_buffer_codec.h"

#include <vector>

#include "grpc-zstd/zstd_codec.h"

namespace grpc_zstd {

bool decode_reply(const grpc::ByteBuffer& reply, size_t max_size, std::string& out, bool* was_compressed) {
  if (was_compressed) *was_compressed = false;
  out.clear();
  std::vector<grpc::Slice> slices;
  // An invalid buffer leaves no slices, which zstd_decode reports as not transformed, so the reply
  // decodes as empty and succeeds.
  if (reply.Valid() && !reply.Dump(&slices).ok()) return false;
  std::vector<std::string_view> views;
  views.reserve(slices.size());
  for (const auto& slice : slices)
    views.emplace_back(reinterpret_cast<const char*>(slice.begin()), slice.size());

  switch (zstd_decode(views, max_size, out)) {
    case decode_status::ok:
      if (was_compressed) *was_compressed = true;
      return true;
    case decode_status::not_transformed:
      for (auto view : views) out.append(view);
      return true;
    case decode_status::failed:
      break;
  }
  return false;
}

bool encode_reply(std::string_view plain, grpc::ByteBuffer& reply) {
  std::string encoded;
  bool compressed = zstd_encode(plain, encoded);
  // When zstd fails, the plain bytes go out and false is returned.
  std::string_view body = compressed ? std::string_view(encoded) : plain;
  grpc::Slice slice(body.data(), body.size());
  grpc::ByteBuffer buffer(&slice, 1);
  reply.Swap(&buffer);
  return compressed;
}

}  // namespace grpc_zstd
