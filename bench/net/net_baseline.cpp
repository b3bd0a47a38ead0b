// The baseline of the page's small GET: a bare libcurl easy handle made per
// request in this process, as the client makes one per request, asking for
// the same answer (Net offers gzip on ordinary requests). The handles share
// one connection cache, as the client's requests of one thread do, so both
// sides reuse the connection.
//   bench_net_baseline URL COUNT   prints the mean microseconds per GET
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

static size_t keep(char* data, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_net_baseline URL COUNT\n");
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURLSH* share = curl_share_init();
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  int count = std::atoi(argv[2]);
  double best = 1e30;
  for (int round = 0; round < 3; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
      CURL* h = curl_easy_init();
      std::string body;
      curl_easy_setopt(h, CURLOPT_SHARE, share);
      curl_easy_setopt(h, CURLOPT_URL, argv[1]);
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &keep);
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
      curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
      if (curl_easy_perform(h) != CURLE_OK) return 1;
      curl_easy_cleanup(h);
    }
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / count;
    best = std::min(best, us);
  }
  std::printf("%.1f\n", best);
  return 0;
}
