#include "resource_db_reader.h"

#include <filesystem>
#include <iostream>

#include "content_type.h"

ResourceDbReader::ResourceDbReader(std::string file, KeySource key)
    : file_(std::move(file)), key_(std::move(key)), thread_([this] { run(); }) {}

ResourceDbReader::~ResourceDbReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void ResourceDbReader::read(std::string path, engine::resource_responder responder) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back({std::move(path), std::move(responder)});
  }
  wake_.notify_one();
}

void ResourceDbReader::run() {
  open();
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;  // the queued responders answer not found as they go
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    // Unlocked while answering, so read() callers never wait on a database read.
    lock.unlock();
    answer(job);
  }
}

void ResourceDbReader::open() {
  // The key source runs here on the reading thread, so its slow derivation does not hold up the
  // constructor's caller.
  db_ = std::make_unique<ResourceDb>(file_, key_());
  if (!db_->problem().empty()) {
    // The error_code overload keeps a failed path lookup from throwing on this thread.
    std::error_code ignored;
    const auto where = std::filesystem::absolute(file_, ignored).string();
    std::cerr << "QUILLMAR: resource database \"" << where << "\" cannot be used: " << db_->problem()
              << "; \"this://db/\" finds nothing" << std::endl;
  }
}

void ResourceDbReader::answer(const Job& job) {
  auto row = db_->read(job.path);
  job.responder.answer(row ? engine::resource_answer::found(std::move(*row), contentTypeOf(job.path))
                           : engine::resource_answer::not_found());
}
