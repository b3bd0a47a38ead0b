#pragma once
// The "zstdcompressor" codec: a Zstandard frame (level 5, one shot) whose
// leading bytes are transformed so that nobody mistakes it for a plain frame
// or for a plain protobuf message.
//
// Transformation: the first `transformed_prefix_length` (4) bytes of the
// compressed payload, which are the Zstandard magic 28 B5 2F FD, are XORed
// with the fixed key 2F 9A 41 C3 byte by byte; a payload shorter than 4 bytes
// is transformed to its end. The magic therefore goes out as 07 2F 6E 3E.
// The first byte 0x07 has protobuf wire type 7 and field number 0, so it is
// never a valid protobuf tag: a transformed frame can always be told apart
// from a serialised message (which starts with a tag, or is empty). XOR is its
// own inverse: applying the transformation twice restores the bytes.
// Covering exactly the magic lets the decoder check the prefix and decode the
// rest as a magicless frame straight from the received bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace grpc_zstd {

constexpr int zstd_level = 5;
constexpr size_t transformed_prefix_length = 4;

// Applies (or removes) the transformation to one slice of a payload that
// starts `offset` bytes into the payload, so that a payload split into
// several slices is handled slice by slice.
void transform_slice(char* data, size_t size, size_t offset);
// The same over a whole contiguous payload.
void transform_payload(std::string& payload);

// Zstandard level 5 + our transformation. False on a Zstandard error (caller
// then sends the message uncompressed).
bool zstd_encode(std::string_view plain, std::string& out);

enum class decode_status { ok, not_transformed, failed };

// Decodes a payload that arrived in one or more slices. not_transformed: the
// data does not start with a transformed frame header (a plain message);
// failed: a transformed frame that does not decode, or claims more than
// max_size.
decode_status zstd_decode(const std::vector<std::string_view>& slices, size_t max_size, std::string& out);

// True when the leading bytes (at least the first byte) are those of a
// transformed frame. A shorter head is compared as far as it goes.
bool is_transformed_frame(std::string_view head);

}  // namespace grpc_zstd
