// Conversion between run-time protobuf messages and script values, by
// reflection. A message becomes a map with one key per field (the names as
// declared), in declaration order; a type without fields becomes undefined.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "engine/value.h"

class ProtoLoader;

namespace ProtoValueConverter {

// Writes the message's fields into out. False when the message has no
// reflection, meets a group field or a nested message fails; fields written
// before the failure stay in out.
bool messageToValue(const google::protobuf::Message& message, engine::value& out);

// Fills the message from a script value. False when a repeated field's value
// is present but not an array, an element or sub-message fails, the type has a
// group field or the type is not the message's own; fields set before the
// failure stay set. Values of the wrong kind for a singular field store that
// field's fallback (0, false, empty).
bool valueToMessage(const google::protobuf::Descriptor* type, google::protobuf::Message& message,
                    const engine::value& v);

// messageToValue from undefined, null on failure; clears the message after.
engine::value toValue(google::protobuf::Message& message);

// null without a loader, otherwise toValue(message).
engine::value messageToScriptValue(const ProtoLoader* loader, google::protobuf::Message& message);

}  // namespace ProtoValueConverter
