#include "answers.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "line_stream.h"
#include "served_file.h"
#include "throttled_files.h"

namespace {

using httplib::DataSink;
using httplib::Request;
using httplib::Response;

long param(const Request& req, const char* name, long fallback) {
  return req.has_param(name) ? std::stol(req.get_param_value(name)) : fallback;
}

std::string param(const Request& req, const char* name, const std::string& fallback) {
  return req.has_param(name) ? req.get_param_value(name) : fallback;
}

void sleepMs(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Byte i of every generated body, so that clients can check what arrived.
char patternByte(size_t i) { return char('a' + (i * 7 + i / 251) % 26); }

std::string gzip(const std::string& text) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, text.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = uInt(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = uInt(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// `count` zero bytes gzip-encoded, made a piece at a time: a small answer
// that decodes to a huge body.
std::string gzipZeros(size_t count) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  static const std::string zeros(1 << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  for (;;) {
    size_t piece = std::min(count, zeros.size());
    count -= piece;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    zs.avail_in = uInt(piece);
    int flush = count == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buffer);
      zs.avail_out = sizeof buffer;
      deflate(&zs, flush);
      out.append(buffer, sizeof buffer - zs.avail_out);
    } while (zs.avail_out == 0);
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&zs);
  return out;
}

// Status, body, content type and a delay chosen by the query.
void echo(const Request& req, Response& res) {
  sleepMs(param(req, "delay_ms", 0L));
  res.status = int(param(req, "status", 200L));
  res.set_header("X-Answer", "yes");
  res.set_content(param(req, "body", std::string("ok")), param(req, "type", std::string("text/plain")));
}

// A body of `size` pattern bytes in pieces of `chunk` every `interval_ms`,
// with its length, or (chunked=1) chunked, or (close=1) ended by closing
// the connection; `cut_at` closes the connection once that many bytes went
// out, before the body's end.
void trickle(const Request& req, Response& res) {
  size_t size = size_t(param(req, "size", 4096L));
  size_t chunk = size_t(param(req, "chunk", 512L));
  long interval = param(req, "interval_ms", 50L);
  size_t cutAt = size_t(param(req, "cut_at", -1L));
  auto provide = [size, chunk, interval, cutAt](size_t offset, DataSink& sink) {
    if (offset >= cutAt) return false;
    if (offset >= size) {
      sink.done();
      return true;
    }
    if (offset > 0) sleepMs(interval);
    std::string piece;
    for (size_t i = offset; i < offset + chunk && i < size && i < cutAt; ++i) piece += patternByte(i);
    return sink.write(piece.data(), piece.size());
  };
  if (param(req, "chunked", 0L)) {
    res.set_chunked_content_provider("application/octet-stream", provide);
  } else if (param(req, "close", 0L)) {
    res.set_content_provider("application/octet-stream", provide);
  } else {
    res.set_content_provider(size, "application/octet-stream",
                             [provide](size_t offset, size_t, DataSink& sink) { return provide(offset, sink); });
  }
}

// Announces `size` bytes, sends `sent`, then sends nothing more for
// `hold_ms` (stall) or closes the connection (drop).
void partial(const Request& req, Response& res, bool drop) {
  size_t size = size_t(param(req, "size", 1 << 20));
  size_t sent = size_t(param(req, "sent", 1024L));
  long hold = param(req, "hold_ms", 20000L);
  res.set_content_provider(size, "application/octet-stream",
                           [sent, hold, drop](size_t offset, size_t, DataSink& sink) {
                             if (offset < sent) {
                               std::string piece;
                               for (size_t i = offset; i < sent; ++i) piece += patternByte(i);
                               return sink.write(piece.data(), piece.size());
                             }
                             if (drop) return false;
                             for (long waited = 0; waited < hold && sink.is_writable(); waited += 50) sleepMs(50);
                             return false;
                           });
}

// Hops left in `n`; the first hop sets a cookie, every hop names itself in
// X-Hop; the last one leads to /echo, which records the cookie. `to` leads
// there instead (any scheme), `loop=1` back to the same address.
void redirect(const Request& req, Response& res) {
  if (req.has_param("to")) return res.set_redirect(req.get_param_value("to"), 302);
  if (param(req, "loop", 0L)) return res.set_redirect(req.target, 302);
  long n = param(req, "n", 3L);
  res.set_header("X-Hop", std::to_string(n));
  if (!req.has_header("Cookie")) res.set_header("Set-Cookie", "hop=first; Path=/");
  res.set_redirect(n > 1 ? "/redirect?n=" + std::to_string(n - 1) : "/echo?body=done", 302);
}

// Files of the service's folder, streamed with their length (Range
// requests answered by the HTTP library from the provider).
void serveFile(const std::string& dir, const Request& req, Response& res) {
  ServedFile served = openServedFile(dir, req.matches[1]);
  if (!served.file) {
    res.status = 404;
    return;
  }
  auto file = served.file;
  res.set_content_provider(served.size, "application/octet-stream", [file](size_t offset, size_t length, DataSink& sink) {
    static thread_local std::string buffer;
    return readServedFile(file.get(), offset, std::min(length, size_t(1) << 20), buffer) &&
           sink.write(buffer.data(), buffer.size());
  });
}

void lines(const Request& req, Response& res) {
  LineStreamSpec spec;
  spec.count = int(param(req, "count", 10L));
  spec.width = int(param(req, "width", 40L));
  spec.frames = int(param(req, "frames", 1L));
  spec.tail = param(req, "tail", 0L) != 0;
  spec.longLine = std::min(param(req, "long_line", 0L), 64L << 20);
  spec.corrupt = param(req, "corrupt", 0L) != 0;
  res.set_content(compressLineStream(spec), "application/qmr_v3");
}

}  // namespace

void addAnswers(httplib::Server& server, RequestLog& log, const std::string& filesDir) {
  auto recorded = [&log](void (*answer)(const Request&, Response&)) {
    return [&log, answer](const Request& req, Response& res) {
      log.record(req);
      answer(req, res);
    };
  };
  auto everyMethod = [&server](const std::string& pattern, const httplib::Server::Handler& handler) {
    server.Get(pattern, handler);
    server.Post(pattern, handler);
    server.Put(pattern, handler);
    server.Delete(pattern, handler);
  };
  everyMethod("/echo", recorded(&echo));
  everyMethod("/gzip", recorded([](const Request& req, Response& res) {
                res.set_header("Content-Encoding", "gzip");
                if (req.has_param("zeros")) {
                  res.set_content(gzipZeros(size_t(param(req, "zeros", 0L))), "application/octet-stream");
                  return;
                }
                res.set_content(gzip(param(req, "body", std::string("ok"))), "application/octet-stream");
              }));
  everyMethod("/trickle", recorded(&trickle));
  everyMethod("/stall", recorded([](const Request& req, Response& res) { partial(req, res, false); }));
  everyMethod("/drop", recorded([](const Request& req, Response& res) { partial(req, res, true); }));
  everyMethod("/redirect", recorded(&redirect));
  everyMethod("/lines", recorded(&lines));
  everyMethod(R"(/files/(.+))", [&log, filesDir](const Request& req, Response& res) {
    log.record(req);
    serveFile(filesDir, req, res);
  });
  everyMethod(R"(/throttled/(\d+)/files/(.+))", [&log, filesDir](const Request& req, Response& res) {
    log.record(req);
    serveThrottledFile(filesDir, req, res);
  });
  server.Get("/_last", [&log](const Request&, Response& res) {
    res.set_content(log.last().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
  });
  server.Get("/_all", [&log](const Request&, Response& res) {
    res.set_content(log.all().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
  });
  server.Post("/_clear", [&log](const Request&, Response& res) {
    log.clear();
    res.set_content("", "text/plain");
  });
}
