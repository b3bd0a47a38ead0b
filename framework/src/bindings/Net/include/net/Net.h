// Net: the script object through which pages make plain HTTP requests
// (created by the window function "Net_create"): requests whose answer
// comes back whole, downloads into files and Zstandard line streams. A
// request runs to its end on the calling thread (a pool worker under
// "threadTask") over a CurlHttpClient of its own; its outcome arrives as
// "success" or "error", then "complete", on the options object, and
// downloads and line streams report "progress".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <set>
#include <unordered_map>

#include "net-asset/NetAsset.h"
#include "engine/asset.h"
#include "runtime/ScriptObject.h"
#include "System.Net.Curl/CurlHttpClient.h"

class StreamState;
struct NetRequest;

class Net : public NetAsset, public runtime::ScriptObject {
 public:
  // "Net_create"(protos): protos maps .proto file names to their texts, or
  // is null. Definitions that fail to load are left out.
  static engine::value create(const engine::value* argv);

  static const engine::om::passport_t& passport();
  const engine::om::passport_t* get_passport() const override { return &passport(); }

  engine::value request(engine::value options);
  engine::value cancel(engine::value id);
  engine::value readLine(engine::value id);
  // Whole lines of the stream joined (StreamState::nextLines), about
  // kLineBatchBytes a call, or null at its end; the page's readLine hands
  // them out one by one (the script shim), so a page crosses to native code
  // once per batch instead of once per line.
  engine::value readLines(engine::value id);

  // A transfer that receives nothing for this long ends with status 28.
  static const long kStallSeconds = 60;
  static const int64_t kDefaultTimeoutMs = 0xFFFFF;
  static constexpr size_t kLineBatchBytes = 64 << 10;
  // Downloads into files read this much at a time (libcurl's default, 16 KiB,
  // costs a read, a write and a wait per 16 KiB of a large file).
  static const long kDownloadReadBytes = 512 << 10;

  // The ids this object registered with the process-wide registry, and the
  // line streams it holds; guarded by one mutex, never held during a
  // transfer or an event.
  class NetRequestMgr {
   public:
    virtual ~NetRequestMgr() = default;
    virtual void add(int id);
    virtual System::Net::Http::CancelTokenPtr find(int id);
    virtual void remove(int id);
    virtual void cancelAll();

    void putStream(int id, std::shared_ptr<StreamState> state);
    std::shared_ptr<StreamState> stream(int id);

   private:
    std::mutex mutex_;
    std::set<int> ids_;
    std::unordered_map<int, std::shared_ptr<StreamState>> streams_;
  };

 protected:
  ~Net() override;

 private:
  Net();
  void freeResources() override;  // cancels every request of this object
  void downloadToFile(const engine::value& options, int id);
  // The stream of a readLine/readLines call: its lines under its read lock,
  // and the id unregistered once they are used up.
  engine::value readStream(const engine::value& id, const std::function<std::optional<std::string>(StreamState&)>& read);
  void runLineStream(const engine::value& options, int id, System::Net::Http::CurlHttpClient& client,
                     NetRequest& parsed);

  NetRequestMgr requests_;
};
