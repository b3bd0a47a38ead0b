// Reads "this://db/" requests away from the window's thread: one thread
// answers them in order over the one connection to the resource database,
// which it opens as soon as it starts (deriving the key takes a while).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "resource_db.h"
#include "engine/resource_answer.h"

class ResourceDbReader {
 public:
  using KeySource = std::function<std::optional<std::string>()>;
  // A database that cannot be used is reported once on stderr, naming the
  // file and the cause; its requests are then answered not found.
  ResourceDbReader(std::string file, KeySource key);
  // Requests still queued are answered not found.
  ~ResourceDbReader();
  ResourceDbReader(const ResourceDbReader&) = delete;
  ResourceDbReader& operator=(const ResourceDbReader&) = delete;

  // path: the part of the URL after "this://db/".
  void read(std::string path, engine::resource_responder responder);

 private:
  struct Job {
    std::string path;
    engine::resource_responder responder;
  };
  void run();
  void open();
  void answer(const Job& job);

  std::string file_;
  KeySource key_;
  std::unique_ptr<ResourceDb> db_;  // the reading thread's own
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};
