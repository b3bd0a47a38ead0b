#include "net/StreamState.h"

#include <string.h>

#include <algorithm>
#include <stdexcept>

namespace {

const size_t kInputChunk = 1024;
const size_t kOutputStep = 5120;

std::string tooLong() {
  return "line stream: a line longer than " + std::to_string(StreamState::kMaxLineBytes) + " bytes";
}

}  // namespace

StreamState::StreamState() : stream_(ZSTD_createDStream()) { ZSTD_initDStream(stream_); }

StreamState::~StreamState() { ZSTD_freeDStream(stream_); }

void StreamState::setCompressed(std::string body) {
  compressed_ = std::move(body);
  compressedPos_ = 0;
  decoded_.clear();
  decodedPos_ = scannedPos_ = lastLineStart_ = 0;
  frameOpen_ = false;
  error_.clear();
  ZSTD_initDStream(stream_);
}

bool StreamState::cutLine(std::string& out) {
  size_t feed = decoded_.find('\n', std::max(decodedPos_, scannedPos_));
  if (feed == std::string::npos) {
    scannedPos_ = decoded_.size();
    return false;
  }
  // A long line that ended within one decoding step.
  if (feed - decodedPos_ > kMaxLineBytes) {
    error_ = tooLong();
    return false;
  }
  out.append(decoded_, decodedPos_, feed + 1 - decodedPos_);
  decodedPos_ = scannedPos_ = feed + 1;
  // Drop what was handed out once it is most of the buffer.
  if (decodedPos_ > 4 * kOutputStep && decodedPos_ * 2 > decoded_.size()) {
    decoded_.erase(0, decodedPos_);
    lastLineStart_ -= std::min(lastLineStart_, decodedPos_);
    decodedPos_ = scannedPos_ = 0;
  }
  return true;
}

void StreamState::appendDecoded(const char* data, size_t n) {
  if (const void* feed = memrchr(data, '\n', n))
    lastLineStart_ = decoded_.size() + size_t(static_cast<const char*>(feed) - data) + 1;
  decoded_.append(data, n);
}

void StreamState::decodeNextChunk() {
  size_t n = std::min(kInputChunk, compressed_.size() - compressedPos_);
  ZSTD_inBuffer in{compressed_.data() + compressedPos_, n, 0};
  char out[kOutputStep];
  // A step stops at the end of a frame (the rest of the chunk starts the
  // next) or when the output is full (more may be held inside the decoder,
  // unless the step also ended the frame: then a further step would only
  // wait for the header of a frame that never comes).
  bool full = false;
  do {
    ZSTD_outBuffer o{out, sizeof out, 0};
    size_t hint = ZSTD_decompressStream(stream_, &o, &in);
    if (ZSTD_isError(hint)) {
      error_ = std::string("corrupt line stream: ") + ZSTD_getErrorName(hint);
      compressedPos_ = compressed_.size();
      return;
    }
    appendDecoded(out, o.pos);
    frameOpen_ = hint != 0;
    full = o.pos == o.size;
    if (decoded_.size() - std::max(lastLineStart_, decodedPos_) > kMaxLineBytes) {
      error_ = tooLong();
      compressedPos_ = compressed_.size();
      return;
    }
  } while (in.pos < in.size || (full && frameOpen_));
  compressedPos_ += n;
  if (compressedPos_ == compressed_.size() && frameOpen_) error_ = "corrupt line stream: the last frame is cut off";
}

std::optional<std::string> StreamState::nextLine() {
  for (;;) {
    std::string line;
    if (cutLine(line)) return line;
    if (!error_.empty()) throw std::runtime_error(error_);
    if (compressedPos_ < compressed_.size()) {
      decodeNextChunk();
      continue;
    }
    if (decodedPos_ < decoded_.size()) {
      std::string tail = decoded_.substr(decodedPos_);
      decoded_.clear();
      decodedPos_ = scannedPos_ = lastLineStart_ = 0;
      return tail;
    }
    return std::nullopt;
  }
}

std::optional<std::string> StreamState::nextLines(size_t atLeast) {
  std::optional<std::string> batch = nextLine();
  if (!batch) return batch;
  while (batch->size() < atLeast && batch->back() == '\n') {
    // Lines already decoded are cut in place; decoding and the end of the
    // body go through nextLine.
    if (cutLine(*batch)) continue;
    if (!error_.empty()) break;
    try {
      std::optional<std::string> line = nextLine();
      if (!line) break;
      batch->append(*line);
    } catch (const std::exception&) {
      break;  // thrown again at the next call
    }
  }
  return batch;
}

bool StreamState::usedUp() {
  return error_.empty() && compressedPos_ >= compressed_.size() && decodedPos_ >= decoded_.size();
}
