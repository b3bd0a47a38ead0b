// What the record queue costs the disk while the message queue is out of
// reach (its connections refused): a backlog of 1,000 learning records
// through an outage, against the same backlog drained to a reachable queue
// (the mq-service stand-in), same run. Bytes written to files and fsyncs
// are counted where the record queue makes them (this program's write,
// fsync and fdatasync); the kernel's write_bytes is shown beside them.
//   bench_record_queue [OUTAGE_SECONDS]   60 by default; a short run: 3
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FileUtil.h"
#include "MqStandIn.h"
#include "MsgQueue/HttpProducer.h"
#include "RefusingPort.h"
#include "bench_short.h"
#include "record-queue/QueueFile.h"
#include "record-queue/RecordSender.h"

namespace {

std::atomic<uint64_t> fileBytes{0};
std::atomic<uint64_t> syncs{0};

}  // namespace

// Every write, fsync and fdatasync of this program comes here first.
extern "C" ssize_t write(int fd, const void* data, size_t size) {
  const ssize_t n = ssize_t(syscall(SYS_write, fd, data, size));
  struct stat st {};
  if (n > 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) fileBytes += uint64_t(n);
  return n;
}
extern "C" int fsync(int fd) {
  ++syncs;
  return int(syscall(SYS_fsync, fd));
}
extern "C" int fdatasync(int fd) {
  ++syncs;
  return int(syscall(SYS_fdatasync, fd));
}

namespace {

using Clock = std::chrono::steady_clock;
using record_queue::RecordSender;

constexpr size_t kBacklog = 1000;
constexpr size_t kRecordSize = 600;  // a typical serialised learning record
constexpr auto kSendTimeout = std::chrono::milliseconds(10000);

uint64_t kernelWriteBytes() {
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (in >> key >> value)
    if (key == "write_bytes:") return value;
  return 0;
}

struct Cost {
  uint64_t bytes = 0, syncs = 0, kernelBytes = 0;
  size_t sends = 0, failed = 0;
  double seconds = 0;
};

struct Meter {
  uint64_t bytes = fileBytes, synced = syncs, kernel = kernelWriteBytes();
  Clock::time_point start = Clock::now();
  Cost stop(size_t sends, size_t failed) const {
    return {fileBytes - bytes, syncs - synced, kernelWriteBytes() - kernel, sends, failed,
            std::chrono::duration<double>(Clock::now() - start).count()};
  }
};

// Text-like bytes, compressible the way records are.
std::vector<std::string> backlog() {
  static const char* words[] = {"word", "lesson", "review", "missed", "learned", "2026-12-14", "score", "unit"};
  std::mt19937 rng(7);
  std::vector<std::string> records;
  for (size_t i = 0; i < kBacklog; ++i) {
    std::string r = "record " + std::to_string(i) + " ";
    while (r.size() < kRecordSize) r += std::string(words[rng() % 8]) + char('0' + rng() % 10) + ' ';
    records.push_back(r);
  }
  return records;
}

// A folder of its own under /var/tmp (a disk, where /tmp may be a memory
// file system on which the kernel counts no write), holding the backlog as
// a pupil's client left it.
struct Folder {
  std::string path;
  Folder() {
    char name[] = "/var/tmp/bench-record-queue-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    path = std::string(name) + "/";
    const auto records = backlog();
    if (!record_queue::writeQueueFile(path + record_queue::kQueueFileName,
                                      record_queue::queueFileText(records, "2026-12-15 10:00:00")))
      std::abort();
  }
  ~Folder() { FileUtil::removeTree(path.substr(0, path.size() - 1)); }
};

RecordSender::Account account(const std::string& folder, const std::string& endpoint) {
  RecordSender::Account a;
  a.folder = folder;
  a.producer = std::make_shared<HttpProducer>(endpoint, mq_test::kAccessId, mq_test::kAccessKey, "bench-backlog", "",
                                              kSendTimeout);
  a.sendTimeout = kSendTimeout;
  return a;
}

struct Counted {
  std::atomic<size_t> sends{0}, failed{0};
  RecordSender::Events events() {
    RecordSender::Events e;
    e.settled = [this](bool sent, const std::string&, const std::string&) {
      ++sends;
      if (!sent) ++failed;
    };
    return e;
  }
};

Cost outage(std::chrono::seconds length) {
  Folder folder;
  RefusingPort down;
  Counted counted;
  const Meter meter;
  RecordSender sender;
  sender.open(account(folder.path, down.endpoint()), counted.events());
  std::this_thread::sleep_for(length);  // the outage itself
  return meter.stop(counted.sends, counted.failed);
}

Cost drain(const std::string& endpoint) {
  Folder folder;
  Counted counted;
  const Meter meter;
  RecordSender sender;
  sender.open(account(folder.path, endpoint), counted.events());
  while (counted.sends < kBacklog || sender.sending() || sender.pending() > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return meter.stop(counted.sends, counted.failed);
}

double ratio(uint64_t part, uint64_t whole) { return whole ? double(part) / double(whole) : 0.0; }

}  // namespace

int main(int argc, char** argv) {
  // Short mode: an outage of a few seconds still pauses and probes.
  const std::chrono::seconds length(argc > 1 ? std::atoi(argv[1]) : benchShort() ? 3 : 60);
  if (length.count() <= 0) {
    std::fprintf(stderr, "usage: %s [OUTAGE_SECONDS]\n", argv[0]);
    return 2;
  }
  mq_test::MqStandIn service;
  const Cost drained = drain(service.endpoint());
  const Cost offline = outage(length);
  std::printf("backlog of %zu records of %zu bytes drained to a reachable queue: %zu sends in %.1f s, "
              "%llu bytes written in %llu fsyncs (kernel: %llu bytes)\n",
              kBacklog, kRecordSize, drained.sends, drained.seconds, (unsigned long long)drained.bytes,
              (unsigned long long)drained.syncs, (unsigned long long)drained.kernelBytes);
  std::printf("the same backlog through a %lld s outage (connections refused): %zu failed sends, "
              "%llu bytes written in %llu fsyncs (kernel: %llu bytes), %.1f bytes a failed send\n",
              (long long)length.count(), offline.failed, (unsigned long long)offline.bytes,
              (unsigned long long)offline.syncs, (unsigned long long)offline.kernelBytes,
              offline.failed ? double(offline.bytes) / double(offline.failed) : 0.0);
  std::printf("figure: learning records through a %lld-second outage against the same backlog drained, bytes "
              "written: %.4fx (target below 0.1); fsyncs %llu against %llu\n",
              (long long)length.count(), ratio(offline.bytes, drained.bytes), (unsigned long long)offline.syncs,
              (unsigned long long)drained.syncs);
  return 0;
}
