/*
 * Walks protobuf reflection in both directions. messageToValue and fieldToValue build a script map
 * field by field. valueToMessage reads a script object's keys by field name and writes them
 * through setSingular and addRepeated. Integer widths pass through the ScriptNumbers helpers, and
 * map fields go out as text-keyed maps but come in as arrays of {key, value} entries.
 * reachesItself cuts short types that contain themselves, so neither direction recurses forever on
 * unset data, and both directions stop at the first failing field.
 */
#include "net-asset/ProtoValueConverter.h"

#include <charconv>
#include <string>
#include <unordered_set>
#include <vector>

#include "ScriptNumbers.h"
#include "net-asset/ScriptText.h"

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using engine::value;
using namespace ScriptNumbers;

namespace ProtoValueConverter {
namespace {

// Whether a type reaches itself through singular message fields. Such types
// would expand without end when unset fields are converted, so an unset field
// of such a type becomes null, and a non-object value creates no sub-message.
bool reachesItself(const Descriptor* start) {
  // Depth-first walk over singular message fields only. Repeated fields are skipped, since an
  // empty repeated field adds no nesting.
  std::vector<const Descriptor*> todo{start};
  std::unordered_set<const Descriptor*> seen;
  while (!todo.empty()) {
    const Descriptor* d = todo.back();
    todo.pop_back();
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      if (f->is_repeated() || f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
      const Descriptor* next = f->message_type();
      // Only a path back to start counts. A cycle among other types that never returns to start
      // ends the walk with false.
      if (next == start) return true;
      // seen queues each type once, so cycles that do not pass through start still terminate.
      if (seen.insert(next).second) todo.push_back(next);
    }
  }
  return false;
}

bool singularToValue(const Message& m, const Reflection& r, const FieldDescriptor* f, value& out) {
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_DOUBLE: out = value(r.GetDouble(m, f)); return true;
    case FieldDescriptor::CPPTYPE_FLOAT: out = value(double(r.GetFloat(m, f))); return true;
    case FieldDescriptor::CPPTYPE_INT32: out = value(int(r.GetInt32(m, f))); return true;
    // Unsigned and 64-bit values pass through low32 before becoming a script integer; map keys
    // avoid this path in mapKeyText.
    case FieldDescriptor::CPPTYPE_UINT32: out = value(low32(r.GetUInt32(m, f))); return true;
    case FieldDescriptor::CPPTYPE_INT64: out = value(low32(uint64_t(r.GetInt64(m, f)))); return true;
    case FieldDescriptor::CPPTYPE_UINT64: out = value(low32(r.GetUInt64(m, f))); return true;
    case FieldDescriptor::CPPTYPE_BOOL: out = value(r.GetBool(m, f)); return true;
    case FieldDescriptor::CPPTYPE_ENUM: out = value(int(r.GetEnumValue(m, f))); return true;
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string scratch;
      // s may refer to scratch, so it is used only inside this block.
      const std::string& s = r.GetStringReference(m, f, &scratch);
      out = f->type() == FieldDescriptor::TYPE_BYTES ? value::make_bytes(s.data(), s.size()) : value(s);
      return true;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      // An unset field of a self-reaching type becomes null rather than its default instance,
      // whose own unset fields would expand again. Set fields are converted as they are, because
      // their depth is bounded by the data.
      if (!r.HasField(m, f) && reachesItself(f->message_type())) {
        out = value::null();
        return true;
      }
      return messageToValue(r.GetMessage(m, f), out);
  }
  // Reached only for a cpp_type outside the cases above.
  return false;
}

bool repeatedItemToValue(const Message& m, const Reflection& r, const FieldDescriptor* f, int i, value& out) {
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_DOUBLE: out = value(r.GetRepeatedDouble(m, f, i)); return true;
    case FieldDescriptor::CPPTYPE_FLOAT: out = value(double(r.GetRepeatedFloat(m, f, i))); return true;
    case FieldDescriptor::CPPTYPE_INT32: out = value(int(r.GetRepeatedInt32(m, f, i))); return true;
    case FieldDescriptor::CPPTYPE_UINT32: out = value(low32(r.GetRepeatedUInt32(m, f, i))); return true;
    case FieldDescriptor::CPPTYPE_INT64: out = value(low32(uint64_t(r.GetRepeatedInt64(m, f, i)))); return true;
    case FieldDescriptor::CPPTYPE_UINT64: out = value(low32(r.GetRepeatedUInt64(m, f, i))); return true;
    case FieldDescriptor::CPPTYPE_BOOL: out = value(r.GetRepeatedBool(m, f, i)); return true;
    case FieldDescriptor::CPPTYPE_ENUM: out = value(int(r.GetRepeatedEnumValue(m, f, i))); return true;
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string scratch;
      const std::string& s = r.GetRepeatedStringReference(m, f, i, &scratch);
      out = f->type() == FieldDescriptor::TYPE_BYTES ? value::make_bytes(s.data(), s.size()) : value(s);
      return true;
    }
    // Repeated messages need no reachesItself check: each element exists in the data, so the depth
    // is finite.
    case FieldDescriptor::CPPTYPE_MESSAGE: return messageToValue(r.GetRepeatedMessage(m, f, i), out);
  }
  return false;
}

// Map keys are names, not numbers a script computes with: integer keys keep
// their full decimal text, which 32-bit script integers could not hold.
std::string mapKeyText(const Message& entry, const value& converted) {
  // key is the map entry's key field; the converted entry already holds it under "key".
  const FieldDescriptor* key = entry.GetDescriptor()->map_key();
  const Reflection& r = *entry.GetReflection();
  switch (key->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT64: return std::to_string(r.GetInt64(entry, key));
    case FieldDescriptor::CPPTYPE_UINT64: return std::to_string(r.GetUInt64(entry, key));
    case FieldDescriptor::CPPTYPE_UINT32: return std::to_string(r.GetUInt32(entry, key));
    // int32, bool and string keys use the text of the converted "key", e.g. true gives "true".
    default: return simpleText(converted.get_item("key"));
  }
}

// A map key given as text (as a script reads a converted map's keys back)
// sets an integer key from its full decimal text. Text that is not such a
// number of the key's kind fails the conversion rather than writing key 0.
template <class T, class Setter>
bool setParsedKey(const std::string& text, Setter set) {
  T key;
  const char* end = text.data() + text.size();
  // from_chars rejects a sign on unsigned types, leading spaces and '+', and reports out-of-range
  // values, so "-1" for uint32 or "4294967296" fails.
  auto [at, error] = std::from_chars(text.data(), end, key);
  // at != end rejects trailing text, e.g. "12abc".
  if (text.empty() || error != std::errc() || at != end) return false;
  set(key);
  return true;
}

bool setKeyFromText(Message& m, const Reflection& r, const FieldDescriptor* key, const std::string& text) {
  switch (key->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: return setParsedKey<int32_t>(text, [&](int32_t k) { r.SetInt32(&m, key, k); });
    case FieldDescriptor::CPPTYPE_UINT32:
      return setParsedKey<uint32_t>(text, [&](uint32_t k) { r.SetUInt32(&m, key, k); });
    case FieldDescriptor::CPPTYPE_INT64: return setParsedKey<int64_t>(text, [&](int64_t k) { r.SetInt64(&m, key, k); });
    case FieldDescriptor::CPPTYPE_UINT64:
      return setParsedKey<uint64_t>(text, [&](uint64_t k) { r.SetUInt64(&m, key, k); });
    default: return false;
  }
}

// Only integer key fields of a map entry are read from text; a string key field stays a plain
// string.
bool isIntegerMapKey(const Descriptor* type, const FieldDescriptor* f) {
  if (f != type->map_key()) return false;  // none unless type is a map entry
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
    case FieldDescriptor::CPPTYPE_UINT32:
    case FieldDescriptor::CPPTYPE_INT64:
    case FieldDescriptor::CPPTYPE_UINT64: return true;
    default: return false;
  }
}

bool fieldToValue(const Message& m, const Reflection& r, const FieldDescriptor* f, value& out) {
  // A group field fails the whole conversion.
  if (f->type() == FieldDescriptor::TYPE_GROUP) return false;
  if (!f->is_repeated()) return singularToValue(m, r, f, out);
  const int n = r.FieldSize(m, f);
  if (f->is_map()) {
    out = value::make_map();
    for (int i = 0; i < n; ++i) {
      value entry;
      const Message& entryMessage = r.GetRepeatedMessage(m, f, i);
      if (!messageToValue(entryMessage, entry)) return false;
      // Each entry converts to {key, value}, and only its value is stored, under the key text.
      out.set_item(mapKeyText(entryMessage, entry), entry.get_item("value"));  // keys are texts
    }
    return true;
  }
  // Elements are converted into a pre-sized array. A failing element returns before out is
  // assigned, so out is left unchanged.
  engine::value_array items(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    if (!repeatedItemToValue(m, r, f, i, items[size_t(i)])) return false;
  out = value::make_array(std::move(items));
  return true;
}

// Bytes fields take bytes only; string fields the value's simple text.
std::string textField(const FieldDescriptor* f, const value& v) {
  // String fields take simpleText, so 5 becomes "5" and null becomes "null".
  if (f->type() != FieldDescriptor::TYPE_BYTES) return simpleText(v);
  const auto& b = v.bytes();
  return std::string(b.begin(), b.end());
}

// Writes one singular field; wrong kinds store the fallback value.
bool setSingular(Message& m, const Reflection& r, const FieldDescriptor* f, const value& v) {
  switch (f->cpp_type()) {
    // An absent key arrives as undefined and so also stores the fallback, which marks a proto2
    // field as present.
    case FieldDescriptor::CPPTYPE_DOUBLE: r.SetDouble(&m, f, doubleField(v)); return true;
    case FieldDescriptor::CPPTYPE_FLOAT: r.SetFloat(&m, f, floatField(v)); return true;
    case FieldDescriptor::CPPTYPE_INT32: r.SetInt32(&m, f, int32Field(v)); return true;
    case FieldDescriptor::CPPTYPE_UINT32: r.SetUInt32(&m, f, uint32Field(v)); return true;
    case FieldDescriptor::CPPTYPE_INT64: r.SetInt64(&m, f, int64Field(v)); return true;
    case FieldDescriptor::CPPTYPE_UINT64: r.SetUInt64(&m, f, uint64Field(v)); return true;
    case FieldDescriptor::CPPTYPE_BOOL: r.SetBool(&m, f, boolField(v)); return true;
    case FieldDescriptor::CPPTYPE_ENUM: r.SetEnumValue(&m, f, enumField(v)); return true;
    case FieldDescriptor::CPPTYPE_STRING: r.SetString(&m, f, textField(f, v)); return true;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      // A non-object has no keys: for a type that reaches itself, filling it
      // would create sub-messages without end, so it stays unset.
      if (!v.is_object() && reachesItself(f->message_type())) return true;
      // MutableMessage creates the sub-message even when v has no keys for it, so an absent key
      // still leaves the field present.
      return valueToMessage(f->message_type(), *r.MutableMessage(&m, f), v);
  }
  return false;
}

bool addRepeated(Message& m, const Reflection& r, const FieldDescriptor* f, const value& v) {
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_DOUBLE: r.AddDouble(&m, f, doubleField(v)); return true;
    case FieldDescriptor::CPPTYPE_FLOAT: r.AddFloat(&m, f, floatField(v)); return true;
    case FieldDescriptor::CPPTYPE_INT32: r.AddInt32(&m, f, int32Field(v)); return true;
    case FieldDescriptor::CPPTYPE_UINT32: r.AddUInt32(&m, f, uint32Field(v)); return true;
    case FieldDescriptor::CPPTYPE_INT64: r.AddInt64(&m, f, int64Field(v)); return true;
    case FieldDescriptor::CPPTYPE_UINT64: r.AddUInt64(&m, f, uint64Field(v)); return true;
    case FieldDescriptor::CPPTYPE_BOOL: r.AddBool(&m, f, boolField(v)); return true;
    case FieldDescriptor::CPPTYPE_ENUM: r.AddEnumValue(&m, f, enumField(v)); return true;
    case FieldDescriptor::CPPTYPE_STRING: r.AddString(&m, f, textField(f, v)); return true;
    // AddMessage appends the element first, so an element that fails to fill stays appended.
    case FieldDescriptor::CPPTYPE_MESSAGE: return valueToMessage(f->message_type(), *r.AddMessage(&m, f), v);
  }
  return false;
}

}  // namespace

bool messageToValue(const Message& message, value& out) {
  const Descriptor* type = message.GetDescriptor();
  const Reflection* r = message.GetReflection();
  // Without reflection nothing is written, and out keeps the value it came in with.
  if (!type || !r) return false;
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* f = type->field(i);
    value v;
    if (!fieldToValue(message, *r, f, v)) return false;
    // Fields are written in declaration order. A type with no fields leaves out as it came in,
    // e.g. undefined from toValue.
    out.set_item(f->name(), std::move(v));
  }
  return true;
}

bool valueToMessage(const Descriptor* type, Message& message, const value& v) {
  const Reflection* r = message.GetReflection();
  // A descriptor that is not the message's own, such as one from another type or pool, is refused.
  if (!r || !type || type != message.GetDescriptor()) return false;
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* f = type->field(i);
    if (f->type() == FieldDescriptor::TYPE_GROUP) return false;
    const value entry = v.get_item(f->name());
    if (f->is_repeated()) {
      // An absent key means no elements; any other non-array is refused
      // (a map field must come as an array of {key, value} objects).
      if (entry.is_undefined()) continue;
      if (!entry.is_array()) return false;
      for (const value& item : entry.array_items())
        if (!addRepeated(message, *r, f, item)) return false;
      continue;
    }
    // Only the oneof members the value names are written, so the member the
    // script chose stays selected (and proto3 optional fields stay unset).
    if (f->containing_oneof() && entry.is_undefined()) continue;
    // Only a string given for an integer key of a map entry is parsed; a number goes through
    // setSingular like any other field. For example, "9007199254740993" for an int64 key keeps
    // every digit.
    if (entry.is_string() && isIntegerMapKey(type, f)) {
      if (!setKeyFromText(message, *r, f, simpleText(entry))) return false;
      continue;
    }
    if (!setSingular(message, *r, f, entry)) return false;
  }
  return true;
}

value toValue(Message& message) {
  value out;
  // A failed conversion gives null even when some fields were already written.
  if (!messageToValue(message, out)) out = value::null();
  // The caller's message is emptied after the conversion, whether or not it succeeded.
  message.Clear();
  return out;
}

value messageToScriptValue(const ProtoLoader* loader, Message& message) {
  // Without a loader the message is neither converted nor cleared.
  if (!loader) return value::null();
  return toValue(message);
}

}  // namespace ProtoValueConverter
