// The service's message types for native tests, built from the same .proto
// files; messages are written in protobuf text format.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <google/protobuf/compiler/importer.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>

// Member order matters: tree_ is declared before importer_ and importer_ before factory_, so each
// one exists when the next is built from it. The importer gets no error collector, so a parse
// error only shows as a failed Import.
class TestProtos {
 public:
  TestProtos() : importer_(&tree_, nullptr), factory_(importer_.pool()) {
    // Both directories are mapped to the root of the source tree, so a bare file name such as
    // "app_api.proto" can be found in either of them.
    tree_.MapPath("", QM_PROTO_DIR);
    tree_.MapPath("", QM_TEST_PROTO_DIR);
    // The second Import runs only if the first succeeds, and either failure throws, so a
    // constructed object always has both files in its pool.
    if (!importer_.Import("app_api.proto") || !importer_.Import("api_test.proto"))
      throw std::runtime_error("cannot load the test protos");
  }

  // Takes the full message type name. An empty text parses to a message with every field unset.
  // The message comes from factory_ and uses this pool's descriptors, so it must not outlive this
  // object.
  std::unique_ptr<google::protobuf::Message> make(const std::string& type, const std::string& text = "") {
    const auto* d = importer_.pool()->FindMessageTypeByName(type);
    if (!d) throw std::runtime_error("unknown type " + type);
    std::unique_ptr<google::protobuf::Message> m(factory_.GetPrototype(d)->New());
    if (!google::protobuf::TextFormat::ParseFromString(text, m.get())) throw std::runtime_error("bad text " + text);
    return m;
  }

  const google::protobuf::DescriptorPool* pool() const { return importer_.pool(); }

 private:
  google::protobuf::compiler::DiskSourceTree tree_;
  google::protobuf::compiler::Importer importer_;
  google::protobuf::DynamicMessageFactory factory_;
};

// A loopback port where nothing listens.
inline int closedPort() {
  // Binding to port 0 lets the kernel pick a free loopback port, and getsockname reads that port
  // back. The socket closes without ever calling listen, so the port is left with no listener.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, (sockaddr*)&a, sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, (sockaddr*)&a, &len);
  close(fd);
  return ntohs(a.sin_port);
}
