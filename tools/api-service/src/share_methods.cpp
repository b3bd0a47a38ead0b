/*
 * Implements result sharing and QR code pictures. SaveExamInfoForShare appends the request as a
 * JSON line to the configured file and answers the next id from the shared Shares state.
 * GenerateQRCode encodes the url with libqrencode and scales the modules into a greyscale pixel
 * buffer with a white margin. grey_png then wraps that buffer in PNG chunks, using zlib's deflate
 * and CRC-32.
 */
#include "share_methods.h"

#include <qrencode.h>
#include <zlib.h>

#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace api_service {
namespace {

constexpr int kRefused = 3;
constexpr size_t kMaxUrl = 2048;
constexpr int kScale = 8;
constexpr int kQuiet = 4;

void put32(std::string& out, uint32_t v) {
  // Writes most significant byte first: 0x0102 becomes the bytes 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<uint32_t>(data.size()));
  std::string body(type, 4);
  body += data;
  png += body;
  // The CRC covers the chunk type and data but not the length field in front of them.
  put32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An 8-bit greyscale PNG of `pixels` (width × height, 0 black, 255 white).
std::string grey_png(const std::string& pixels, int width, int height) {
  std::string raw;
  // Each row is one filter byte followed by width pixels, so the raw data is height × (width + 1)
  // bytes.
  raw.reserve(static_cast<size_t>(height) * (width + 1));
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // filter: none
    raw.append(pixels, static_cast<size_t>(y) * width, width);
  }
  // compressBound gives the largest possible output size. compress2 writes the real size back into
  // size, and the resize trims the buffer to it.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 9) != Z_OK)
    throw std::runtime_error("compressing the picture failed");
  packed.resize(size);
  std::string header;
  put32(header, static_cast<uint32_t>(width));
  put32(header, static_cast<uint32_t>(height));
  header += std::string("\x08\x00\x00\x00\x00", 5);  // 8 bits, greyscale, deflate, no filter choice, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

std::string field_text(const google::protobuf::Message& m, const char* name) {
  const auto* f = m.GetDescriptor()->FindFieldByName(name);
  // A field the message lacks reads as empty text.
  return f ? m.GetReflection()->GetString(m, f) : std::string();
}

struct Shares {
  std::string records;  // file of kept results, "" for none
  // Ids count up from 1 for the service's life and are not read back from the records file.
  int64_t next_id = 1;
};

}  // namespace

std::string qr_code_png(const std::string& text) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
  if (!code) throw std::runtime_error("the text does not fit a QR code");
  const int modules = code->width;
  // Example: a 25-module code gives (25 + 2 × 4) × 8 = 264 pixels a side.
  const int side = (modules + 2 * kQuiet) * kScale;
  std::string pixels(static_cast<size_t>(side) * side, static_cast<char>(255));
  for (int y = 0; y < modules; ++y)
    for (int x = 0; x < modules; ++x) {
      if (!(code->data[y * modules + x] & 1)) continue;  // bit 0: a dark module
      for (int dy = 0; dy < kScale; ++dy) {
        // Each dark module fills a kScale × kScale block, shifted by the quiet zone on both axes.
        const size_t row = static_cast<size_t>((y + kQuiet) * kScale + dy) * side;
        std::fill_n(pixels.begin() + row + (x + kQuiet) * kScale, kScale, '\0');
      }
    }
  return grey_png(pixels, side, side);
}

void add_share_methods(MethodTable& table, const nlohmann::json& data) {
  // Both handlers capture copies of this pointer, so they share the same state.
  auto shares = std::make_shared<Shares>();
  shares->records = data.value("ShareRecords", "");

  table.add_unary("appApi.Engine.SaveExamInfoForShare",
                  [shares](const google::protobuf::Message& request, google::protobuf::Message& reply, const auto&) {
    if (field_text(request, "title").empty()) return UnaryReply{{kRefused, "a title is needed"}};
    if (!shares->records.empty()) {
      std::string line;
      google::protobuf::util::JsonPrintOptions options;
      options.preserve_proto_field_names = true;
      // Keeps the .proto field names and prints fields holding default values, so every line has
      // the same keys.
      options.always_print_primitive_fields = true;
      (void)google::protobuf::util::MessageToJsonString(request, &line, options);
      // The file is opened in append mode on each call, so each kept result adds one line.
      std::ofstream(shares->records, std::ios::app) << line << '\n';
    }
    const auto* id = reply.GetDescriptor()->FindFieldByName("id");
    // The id is answered whether or not a records file is configured.
    reply.GetReflection()->SetInt64(&reply, id, shares->next_id++);
    return UnaryReply{};
  });

  table.add_unary("appApi.Engine.GenerateQRCode",
                  [shares](const google::protobuf::Message& request, google::protobuf::Message& reply, const auto&) {
    const std::string url = field_text(request, "url");
    // The url must hold between 1 and kMaxUrl bytes before it is encoded.
    if (url.empty() || url.size() > kMaxUrl) return UnaryReply{{kRefused, "an address of 1 to 2048 bytes is needed"}};
    const auto* out = reply.GetDescriptor()->FindFieldByName("data");
    reply.GetReflection()->SetString(&reply, out, qr_code_png(url));
    return UnaryReply{};
  });
}

}  // namespace api_service
