/*
 * Tracks this object's request ids on top of the RequestRegistry singleton, which holds the cancel
 * tokens, and keeps line-stream states by id. One mutex guards both local containers.
 */
#include "net/Net.h"
#include "net/StreamState.h"
#include "runtime/RequestRegistry.h"

void Net::NetRequestMgr::add(int id) {
  RequestRegistry::instance().add(id);
  std::lock_guard<std::mutex> lock(mutex_);
  ids_.insert(id);
}

System::Net::Http::CancelTokenPtr Net::NetRequestMgr::find(int id) { return RequestRegistry::instance().find(id); }

void Net::NetRequestMgr::remove(int id) {
  RequestRegistry::instance().remove(id);
  std::lock_guard<std::mutex> lock(mutex_);
  ids_.erase(id);
}

void Net::NetRequestMgr::cancelAll() {
  std::set<int> ids;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The ids are copied under the lock and cancelled after it is released, so token->cancel is
    // never called with mutex_ held.
    ids = ids_;
  }
  for (int id : ids)
    if (auto token = RequestRegistry::instance().find(id)) token->cancel("");
}

void Net::NetRequestMgr::putStream(int id, std::shared_ptr<StreamState> state) {
  std::lock_guard<std::mutex> lock(mutex_);
  streams_[id] = std::move(state);
}

std::shared_ptr<StreamState> Net::NetRequestMgr::stream(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = streams_.find(id);
  // Null for an id with no stream stored.
  return it == streams_.end() ? nullptr : it->second;
}
