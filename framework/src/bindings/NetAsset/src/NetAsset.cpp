/*
 * Implements NetAsset's script methods over its one ProtoLoader: bytes to values, values to bytes,
 * and request signing. Failures reach the script as std::runtime_error texts.
 */
#include "net-asset/NetAsset.h"

#include <climits>
#include <stdexcept>
#include <string>

#include "RequestSignature.h"
#include "net-asset/ScriptText.h"
#include "net-asset/ProtoValueConverter.h"

using engine::value;

NetAsset::NetAsset() = default;
NetAsset::~NetAsset() = default;

void NetAsset::loadProtos(const ProtoLoader::FileList& files) {
  // One loader for the object's life: messages handed out refer to its pool.
  if (loader_) throw std::logic_error("message definitions are already loaded");
  loader_ = std::make_unique<ProtoLoader>();
  // A failed load leaves loader_ set, so a second call throws logic_error instead of retrying.
  if (!loader_->load(files)) throw std::runtime_error("load proto directory failed.");
}

value NetAsset::sign(value text) { return value(requestSignature(simpleText(text))); }

value NetAsset::msgToValue(value data, value typeName) {
  if (!data.is_bytes()) throw std::runtime_error("data is empty.");
  // Without loadProtos, a missing loader and an unknown type name both report "create message
  // failed.".
  auto message = loader_ ? loader_->newMessage(simpleText(typeName)) : nullptr;
  if (!message) throw std::runtime_error("create message failed.");
  const auto& bytes = data.bytes();
  // ParseFromArray takes an int length, so larger data is refused instead of being truncated.
  if (bytes.size() > size_t(INT_MAX) || !message->ParseFromArray(bytes.data(), int(bytes.size())))
    throw std::runtime_error("parse data to protobuf failed.");
  // loader_ is non-null here, so the result is null only when the conversion fails.
  return ProtoValueConverter::messageToScriptValue(loader_.get(), *message);
}

value NetAsset::valueToMsg(value object, value typeName) {
  if (!object.is_object()) return value::null();
  // createMessage returns null without a loader, for an unknown type or when conversion fails; all
  // of these give empty bytes below.
  auto message = ProtoLoader::createMessage(loader_.get(), simpleText(typeName), object);
  std::string wire;
  // Partial: proto2 required fields are the writer's business, not a reason
  // to drop the request.
  if (message) message->SerializePartialToString(&wire);
  return value::make_bytes(wire.data(), wire.size());
}
