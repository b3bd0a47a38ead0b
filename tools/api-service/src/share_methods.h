// The vocabulary test's sharing methods of appApi.Engine: SaveExamInfoForShare
// keeps a result and answers its id, GenerateQRCode answers a PNG picture of
// the QR code of a text.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "method_table.h"

namespace api_service {

// Data file key: "ShareRecords" (a file that gets one JSON line per kept
// result). Tests make these methods fail through "CallFails"
// (call_failures.h).
void add_share_methods(MethodTable& table, const nlohmann::json& data);

// The PNG picture of the QR code of `text` (error correction M, 8 pixels a
// module, a quiet zone of 4 modules); throws when the text does not fit.
std::string qr_code_png(const std::string& text);

}  // namespace api_service
