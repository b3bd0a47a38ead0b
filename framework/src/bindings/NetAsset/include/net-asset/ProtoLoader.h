// Message definitions compiled at run time from .proto texts held in memory.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/compiler/importer.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include "engine/value.h"

class MemorySourceTree;

// One descriptor pool per owner. Texts are parsed from memory under their
// file names; imports that are not among the texts are read from the working
// directory. Nothing is added after load(), so look-ups and message creation
// may run on any thread afterwards.
class ProtoLoader {
 public:
  // (file name, .proto text) pairs in the order they are imported.
  using FileList = std::vector<std::pair<std::string, std::string>>;

  ProtoLoader();
  ~ProtoLoader();
  ProtoLoader(const ProtoLoader&) = delete;
  ProtoLoader& operator=(const ProtoLoader&) = delete;

  // Imports the files in order; on the first failure writes
  // "load protobuf file failed, <name>" to stderr and stops. Files imported
  // before the failure stay usable. True for an empty list.
  bool load(const FileList& files);

  // A new empty message of that full type name ("pkg.Type", no leading dot),
  // or null. Messages must be destroyed before the loader.
  std::unique_ptr<google::protobuf::Message> newMessage(const std::string& fullName) const;
  const google::protobuf::Descriptor* findMessageType(const std::string& fullName) const;

  // A message of that type filled from a script value, or null when there is
  // no loader, the type is unknown or the value does not convert.
  static std::unique_ptr<google::protobuf::Message> createMessage(const ProtoLoader* loader,
                                                                  const std::string& fullName,
                                                                  const engine::value& v);

 private:
  std::unique_ptr<MemorySourceTree> sourceTree_;
  std::unique_ptr<google::protobuf::compiler::Importer> importer_;
  std::unique_ptr<google::protobuf::DynamicMessageFactory> factory_;
};
