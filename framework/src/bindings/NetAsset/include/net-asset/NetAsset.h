// Base of the script objects that talk to the service (Grpc, Net): their
// message definitions, message <-> value conversion and request signature.
// It has no passport of its own; derived classes list the script methods:
//   passport_builder<Grpc>("Grpc").inherited<NetAsset>("sign", &NetAsset::sign)...
// The methods throw std::runtime_error with the text the script sees.
#pragma once

#include <memory>

#include "net-asset/ProtoLoader.h"
#include "engine/asset.h"

class NetAsset : public engine::om::iasset {
 public:
  NetAsset();

  // Builds the object's one loader from (file name, text) pairs. Throws
  // std::runtime_error("load proto directory failed.") when a file fails;
  // the files imported before it stay usable.
  void loadProtos(const ProtoLoader::FileList& files);
  // Null until loadProtos ran.
  const ProtoLoader* loader() const { return loader_.get(); }

  // Base64 of the MD5 of the value's text: 24 characters.
  engine::value sign(engine::value text);
  // Bytes of a message of the named type -> script value (null when the
  // conversion fails).
  engine::value msgToValue(engine::value data, engine::value typeName);
  // Script object -> serialised message of the named type; empty bytes when
  // no message could be built, null when the value is not an object.
  engine::value valueToMsg(engine::value object, engine::value typeName);

 protected:
  ~NetAsset() override;

 private:
  std::unique_ptr<ProtoLoader> loader_;
};
