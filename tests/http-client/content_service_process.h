// Starts the local content service on free loopback ports (HTTP and, with a
// test CA made on the spot, HTTPS) for a test suite and stops it at the end.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "ServiceProcess.h"

class ContentServiceProcess {
 public:
  // filesDir: the folder served under "/files/" (may be empty).
  explicit ContentServiceProcess(const std::string& filesDir = "") {
    char tmpl[] = "/tmp/qm-content-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    caDir_ = tmpl;
    std::string make = std::string("bash ") + QM_MAKE_TEST_CA + " " + caDir_;
    if (std::system(make.c_str()) != 0) throw std::runtime_error("cannot make the test CA");
    std::vector<std::string> args = {"--port",  "0", "--tls-port", "0", "--cert", caDir_ + "/server.pem",
                                     "--key", caDir_ + "/server.key", "--stop-on-eof"};
    if (!filesDir.empty()) {
      args.push_back("--files");
      args.push_back(filesDir);
    }
    // "content-service listening on 127.0.0.1:PORT", then "... tls on ...".
    process_ = std::make_unique<ServiceProcess>(QM_CONTENT_SERVICE_BIN, args, 2);
  }
  ~ContentServiceProcess() {
    process_.reset();
    std::system(("rm -rf " + caDir_).c_str());
  }

  int port() const { return process_->port(0); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port()) + path; }
  std::string tlsUrl(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(process_->port(1)) + path;
  }
  // The CA that signed the service's certificate.
  std::string caFile() const { return caDir_ + "/ca.pem"; }

 private:
  std::string caDir_;
  std::unique_ptr<ServiceProcess> process_;
};
