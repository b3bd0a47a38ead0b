// A test suite of a script object that sends to the message queue: the
// mq-service stand-in and a script thread, started once for the suite, and
// the online configuration's queue settings as the pages give them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MqStandIn.h"
#include "TestScriptThread.h"
#include "engine/value.h"

namespace mq_test {

class MqObjectSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = new MqStandIn;
    script = TestScriptThread::start();
  }
  static void TearDownTestSuite() {
    engine::main_thread::install(nullptr);
    script->stop();
    script.reset();
    delete service;
    service = nullptr;
  }

  static engine::value settings(const std::string& topic, const std::string& instance = "",
                                const std::string& tag = "", engine::value timeout = engine::value(5000),
                                const std::string& key = kAccessKey) {
    return engine::value::make_map({{"endpoint", service->endpoint()},
                                    {"accessKey", kAccessId},
                                    {"secretKey", key},
                                    {"topic", topic},
                                    {"instanceID", instance},
                                    {"tag", tag},
                                    {"sendTimeout", timeout}});
  }

  static inline MqStandIn* service = nullptr;
  static inline std::shared_ptr<TestScriptThread> script;
};

}  // namespace mq_test
