// Message <-> script value conversion over the test .proto of every field
// kind: arbitrary bytes are parsed as a message, converted to a script
// value, written back (maps as {key, value} arrays, as scripts write them)
// and converted again. After one round the result must stay the same.
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "TestProtos.h"
#include "net-asset/ProtoLoader.h"
#include "net-asset/ProtoValueConverter.h"

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using engine::value;

namespace {

const ProtoLoader& loader() {
  static const ProtoLoader* l = [] {
    google::protobuf::SetLogHandler(nullptr);  // parse failures of invalid UTF-8 are expected
    auto* p = new ProtoLoader();
    if (!p->load({{test_protos::kKindsName, test_protos::kKinds}})) abort();
    return p;
  }();
  return *l;
}

// A converted message as a script writes it back: map fields become arrays
// of {key, value} objects.
value asWritten(const Descriptor* type, const value& v) {
  if (!v.is_map()) return v;
  value out = value::make_map();
  for (const auto& [key, item] : v.items()) {
    const FieldDescriptor* f = type->FindFieldByName(key.str());
    if (!f || f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
      out.set_item(key.str(), item);
      continue;
    }
    const Descriptor* sub = f->message_type();
    if (f->is_map()) {
      engine::value_array entries;
      const Descriptor* valueType = sub->map_value()->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE
                                        ? sub->map_value()->message_type()
                                        : nullptr;
      for (const auto& [k, mv] : item.items())
        entries.push_back(value::make_map({{"key", k}, {"value", valueType ? asWritten(valueType, mv) : mv}}));
      out.set_item(key.str(), value::make_array(std::move(entries)));
    } else if (f->is_repeated()) {
      engine::value_array elements;
      for (const auto& e : item.array_items()) elements.push_back(asWritten(sub, e));
      out.set_item(key.str(), value::make_array(std::move(elements)));
    } else {
      out.set_item(key.str(), asWritten(sub, item));
    }
  }
  return out;
}

std::string deterministic(const Message& m) {
  std::string out;
  google::protobuf::io::StringOutputStream stream(&out);
  google::protobuf::io::CodedOutputStream coded(&stream);
  coded.SetSerializationDeterministic(true);
  m.SerializeToCodedStream(&coded);
  coded.Trim();
  return out;
}

// The message written back from its own converted value, or null.
std::unique_ptr<Message> writtenBack(const Message& m) {
  auto copy = loader().newMessage(m.GetDescriptor()->full_name());
  copy->CopyFrom(m);
  value v = ProtoValueConverter::toValue(*copy);
  if (v.is_null()) return nullptr;
  return ProtoLoader::createMessage(&loader(), m.GetDescriptor()->full_name(), asWritten(m.GetDescriptor(), v));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const types[] = {"kinds.AllKinds", "kinds.KeyedMaps", "kinds.Node", "kinds.HoldsList"};
  auto m = loader().newMessage(types[data[0] % 4]);
  if (!m->ParseFromArray(data + 1, int(size - 1))) return 0;
  auto once = writtenBack(*m);
  if (!once) return 0;  // e.g. a nested message whose list came back empty
  auto twice = writtenBack(*once);
  if (!twice || deterministic(*once) != deterministic(*twice)) abort();
  return 0;
}
