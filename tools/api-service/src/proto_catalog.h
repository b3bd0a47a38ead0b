// The service's message definitions, parsed at start from the same .proto
// files the client reads (no generated code on either side).
#pragma once

#include <string>
#include <vector>

#include <google/protobuf/compiler/importer.h>
#include <google/protobuf/dynamic_message.h>

namespace api_service {

class ProtoCatalog {
 public:
  // Every folder is searched for imports; throws with the parser's
  // messages when a file does not load.
  explicit ProtoCatalog(const std::vector<std::string>& folders);
  void load(const std::string& file_name);

  const google::protobuf::DescriptorPool& pool() const { return *importer_.pool(); }
  google::protobuf::MessageFactory& factory() { return factory_; }

 private:
  class Errors : public google::protobuf::compiler::MultiFileErrorCollector {
   public:
    void AddError(const std::string& file, int line, int column, const std::string& message) override;
    std::string text;
  };

  google::protobuf::compiler::DiskSourceTree tree_;
  Errors errors_;
  google::protobuf::compiler::Importer importer_;
  google::protobuf::DynamicMessageFactory factory_;
};

}  // namespace api_service
