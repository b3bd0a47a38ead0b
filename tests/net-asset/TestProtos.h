// .proto texts shared by the net-asset tests.
#pragma once

namespace test_protos {

// Every field kind of proto3, plus types for the nesting rules.
inline constexpr const char* kKindsName = "kinds.proto";
// AllKinds holds one field of each scalar, enum, message, repeated, map, oneof and optional kind.
// KeyedMaps pins integer map keys, HoldsList covers a nested list, and Node covers a type that
// reaches itself.
inline constexpr const char* kKinds = R"(
syntax = "proto3";
package kinds;

enum Colour { RED = 0; GREEN = 1; BLUE = 2; GREY = 3; }

message Item {
  int32 id = 1;
  string name = 2;
}

message Empty {}

message AllKinds {
  double d = 1;
  float f = 2;
  int32 i32 = 3;
  sint32 si32 = 4;
  sfixed32 sf32 = 5;
  uint32 u32 = 6;
  fixed32 f32 = 7;
  int64 i64 = 8;
  sint64 si64 = 9;
  sfixed64 sf64 = 10;
  uint64 u64 = 11;
  fixed64 f64 = 12;
  bool b = 13;
  Colour colour = 14;
  string s = 15;
  bytes raw = 16;
  Item item = 17;
  repeated Item items = 18;
  repeated int32 numbers = 19;
  map<string, Item> by_name = 20;
  map<int32, string> labels = 21;
  oneof choice {
    string text = 22;
    int32 number = 23;
  }
  repeated string tags = 24;
  repeated bytes blobs = 25;
  repeated Colour colours = 26;
  optional int32 maybe = 27;
  repeated double ratios = 28;
  repeated uint64 counters = 29;
  repeated bool flags = 30;
}

// Maps keyed by every integer kind whose values a script integer cannot hold.
message KeyedMaps {
  map<int64, string> by_i64 = 1;
  map<uint64, string> by_u64 = 2;
  map<uint32, string> by_u32 = 3;
  map<sint64, string> by_s64 = 4;
  map<fixed64, string> by_f64 = 5;
  map<int32, string> by_i32 = 6;
}

message WithList { repeated int32 values = 1; }
message HoldsList { WithList list = 1; }

// Reaches itself through a singular field.
message Node {
  string name = 1;
  Node next = 2;
}
)";

// proto2 groups are refused in both directions.
inline constexpr const char* kLegacyName = "legacy.proto";
// This file is loaded next to kKinds into the same loader, and its package legacy keeps WithGroup
// apart from the kinds types. The file itself loads without error; only conversion refuses it.
inline constexpr const char* kLegacy = R"(
syntax = "proto2";
package legacy;
message WithGroup {
  optional int32 id = 1;
  optional group Extra = 2 { optional int32 x = 3; }
}
)";

}  // namespace test_protos
