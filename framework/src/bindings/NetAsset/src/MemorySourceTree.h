// A protobuf source tree that serves .proto texts held in memory by name and
// reads every other name from the working directory.
#pragma once

#include <map>
#include <string>

#include <google/protobuf/compiler/importer.h>

class MemorySourceTree : public google::protobuf::compiler::SourceTree {
 public:
  MemorySourceTree();

  // Later texts under the same name are ignored: the first one is the file.
  void add(const std::string& name, const std::string& text);

  google::protobuf::io::ZeroCopyInputStream* Open(const std::string& filename) override;
  std::string GetLastErrorMessage() override;

 private:
  std::map<std::string, std::string> texts_;
  // Maps the virtual root to "./"; it refuses "..", "." and absolute tricks,
  // so imports stay inside the working directory.
  google::protobuf::compiler::DiskSourceTree disk_;
};
