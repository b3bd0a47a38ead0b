#include "net-asset/ProtoLoader.h"

#include <iostream>

#include <google/protobuf/stubs/logging.h>

#include "MemorySourceTree.h"
#include "net-asset/ProtoValueConverter.h"

ProtoLoader::ProtoLoader()
    : sourceTree_(std::make_unique<MemorySourceTree>()),
      // No error collector: parser and builder messages are not reported,
      // only the name of the file that failed.
      importer_(std::make_unique<google::protobuf::compiler::Importer>(sourceTree_.get(), nullptr)),
      factory_(std::make_unique<google::protobuf::DynamicMessageFactory>(importer_->pool())) {}

// factory_ goes first (member order): its prototypes refer to the pool.
ProtoLoader::~ProtoLoader() = default;

bool ProtoLoader::load(const FileList& files) {
  // Every text is known to the tree before the first import, so a file may
  // import another one of the list whatever their order; a name the pool
  // already holds is answered with that file and its text is not parsed again.
  for (const auto& [name, text] : files) sourceTree_->add(name, text);
  // The parser's own warnings (a missing syntax line, ...) are not reported
  // either: only the failing file's name.
  google::protobuf::LogSilencer quiet;
  for (const auto& entry : files) {
    if (!importer_->Import(entry.first)) {
      std::cerr << "load protobuf file failed, " << entry.first << std::endl;
      return false;
    }
  }
  return true;
}

const google::protobuf::Descriptor* ProtoLoader::findMessageType(const std::string& fullName) const {
  return importer_->pool()->FindMessageTypeByName(fullName);
}

std::unique_ptr<google::protobuf::Message> ProtoLoader::newMessage(const std::string& fullName) const {
  const auto* type = findMessageType(fullName);
  if (!type) return nullptr;
  const google::protobuf::Message* prototype = factory_->GetPrototype(type);
  if (!prototype) return nullptr;
  return std::unique_ptr<google::protobuf::Message>(prototype->New());
}

std::unique_ptr<google::protobuf::Message> ProtoLoader::createMessage(const ProtoLoader* loader,
                                                                      const std::string& fullName,
                                                                      const engine::value& v) {
  if (!loader) return nullptr;
  auto message = loader->newMessage(fullName);
  if (!message) return nullptr;
  if (!ProtoValueConverter::valueToMessage(message->GetDescriptor(), *message, v)) return nullptr;
  return message;
}
