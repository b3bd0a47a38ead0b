/*
 * Keeps the handlers by gRPC path and checks each registration against the method descriptors of
 * the loaded proto pool. Adding a path again replaces its handler, and unary_handler lets a later
 * registration wrap the earlier one. Messages of a type are made from the factory's prototype.
 */
#include "method_table.h"

#include <stdexcept>

namespace api_service {

const google::protobuf::MethodDescriptor* MethodTable::method(const std::string& full_name, bool streaming) const {
  const auto* m = pool_.FindMethodByName(full_name);
  if (!m) throw std::runtime_error("the proto files declare no method " + full_name);
  // Unary means neither side streams and a stream means both sides do. Streaming on one side only
  // is refused for both kinds.
  if (m->client_streaming() != streaming || m->server_streaming() != streaming)
    throw std::runtime_error(full_name + (streaming ? " is not a bidirectional stream" : " is not a unary method"));
  return m;
}

static std::string path_of(const google::protobuf::MethodDescriptor* m) {
  // For example, this gives "/appApi.Engine/Login".
  return "/" + m->service()->full_name() + "/" + m->name();
}

void MethodTable::add_unary(const std::string& full_name, UnaryHandler h) {
  const auto* m = method(full_name, false);
  by_path_[path_of(m)] = Method{m, std::move(h), nullptr};
}

void MethodTable::add_stream(const std::string& full_name, std::function<std::unique_ptr<StreamHandler>()> f) {
  const auto* m = method(full_name, true);
  by_path_[path_of(m)] = Method{m, nullptr, std::move(f)};
}

const Method* MethodTable::find(const std::string& path) const {
  auto it = by_path_.find(path);
  return it == by_path_.end() ? nullptr : &it->second;
}

UnaryHandler MethodTable::unary_handler(const std::string& full_name) const {
  std::string path = "/" + full_name;
  // Only the last dot becomes a slash, so "appApi.Engine.Login" gives "/appApi.Engine/Login".
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos) path[dot] = '/';
  const Method* m = find(path);
  // A stream registered under the name gives an empty handler.
  return m ? m->unary : UnaryHandler();
}

google::protobuf::Message* MethodTable::new_message(const google::protobuf::Descriptor* d) const {
  const auto* proto = factory_.GetPrototype(d);
  return proto ? proto->New() : nullptr;
}

}  // namespace api_service
