// Measured inside a page of a real window, through the client's own
// resource loader: a 1 MiB picture from "this://db/" (keyed database, read
// off the window thread) against the same picture from "this://app/" (the
// UI archive), and objects of 25k, 50k and 100k keys handed to a native
// function against a copy of the same object made in JavaScript.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_short.h"
#include "keyed_db.h"
#include "resource_loader.h"
#include "engine/archive.h"
#include "engine/frame.h"

namespace {

// A window frame whose data requests go to the free function ::onLoadData. The :: selects that
// function and not this override, which would otherwise call itself.
class bench_frame : public engine::window::frame {
 public:
  void onLoadData(const std::string& url, engine::resource_responder responder) override {
    ::onLoadData(url, std::move(responder));
  }
};

// A real picture: a 512 x 512 BMP of noise (1 MiB of pixels), which no
// packer can shrink.
std::string noise_picture() {
  // A 54-byte header (14 bytes of file header plus 40 of info header) and 512 × 512 × 4 =
  // 1,048,576 bytes of pixels, so size is 1,048,630.
  const uint32_t w = 512, h = 512, pixels = w * h * 4, size = 54 + pixels;
  std::string bmp(size, '\0');
  // Writes v little-endian into n bytes; put(10, 54, 4) stores 0x36, 0, 0, 0.
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bmp[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put(2, size, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, w, 4);
  put(22, h, 4);
  put(26, 1, 2);
  put(28, 32, 2);
  put(34, pixels, 4);
  // The fixed seed 7 gives the same noise on every run. Noise keeps the body at full size, which
  // the script's check of at least 1048576 bytes relies on.
  std::mt19937 random(7);
  for (size_t i = 54; i < bmp.size(); ++i) bmp[i] = char(random());
  return bmp;
}

constexpr const char* kScript = R"(
const median = xs => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const load = async url => {
  const t0 = performance.now();
  const r = await fetch(url, {cache: 'no-store'});
  const n = (await r.arrayBuffer()).byteLength;
  if (r.status !== 200 || n < 1048576) throw new Error(url + ': ' + r.status + ', ' + n + ' bytes');
  return performance.now() - t0;
};
const db = [], app = [];
for (let i = 0; i < 3; i++) { await load('this://db/pic.bmp'); await load('this://app/pic.bmp'); }
for (let i = 0; i < LOADS; i++) { db.push(await load('this://db/pic.bmp')); app.push(await load('this://app/pic.bmp')); }
const image = await new Promise((r, e) => { const i = new Image(); i.onload = () => r(i.naturalWidth); i.onerror = e;
                                             i.src = 'this://db/pic.bmp'; });

const keys = [];
for (const n of [25000, 50000, 100000]) {
  const o = {};
  for (let i = 0; i < n; i++) o['key' + i] = i;
  const native = [], copy = [];
  for (let round = 0; round < ROUNDS; round++) {
    let t0 = performance.now();
    if (view.take(o) !== n) throw new Error('lost keys');
    native.push(performance.now() - t0);
    t0 = performance.now();
    const c = {};
    for (const k of Object.keys(o)) c[k] = o[k];
    copy.push(performance.now() - t0);
  }
  keys.push({n, nativeMs: median(native), jsCopyMs: median(copy)});
}
return {dbMs: median(db), appMs: median(app), image, keys};
)";

}  // namespace

int main() {
  namespace fs = std::filesystem;
  // The pid in the folder name keeps runs started at the same time apart.
  const fs::path dir = fs::temp_directory_path() / ("bench-engine-page-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string picture = noise_picture();
  writeKeyedDb((dir / "res").string(), "bench-key", {{"pic.bmp", picture}});
  // Static, so the archive's buffer stays alive until exit, whatever openAppArchive keeps of the
  // pointer.
  static const std::vector<uint8_t> archive = engine::pack_archive(
      {{"index.htm", {'<', 't', 'i', 't', 'l', 'e', '>', 'b', '<', '/', 't', 'i', 't', 'l', 'e', '>'}},
       {"pic.bmp", std::vector<uint8_t>(picture.begin(), picture.end())}});
  // Set to the same key writeKeyedDb used for the database.
  setenv("QUILLMAR_RES_KEY", "bench-key", 1);
  // The working directory becomes the folder that holds "res".
  if (chdir(dir.c_str()) != 0) return 1;

  engine::window::engine_options options;
  options.extensions_dir = QM_BENCH_EXTENSION_DIR;
  if (!engine::window::setup_engine(options)) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
  openAppArchive(archive.data(), archive.size());
  auto* f = new bench_frame();
  engine::asset_ref keep(f);
  if (!f->createWindow("this://app/index.htm")) return 1;

  struct state {
    bool loaded = false, done = false;
    std::string json;
  } st;
  // The script needs the page and its view object, so nothing runs until the first load reports
  // WEBKIT_LOAD_FINISHED.
  g_signal_connect(f->view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
                     if (e == WEBKIT_LOAD_FINISHED) static_cast<state*>(p)->loaded = true;
                   }),
                   &st);
  while (!st.loaded) gtk_main_iteration_do(TRUE);
  // Short mode makes one timed load of each URL and one round for each object size.
  const std::string script = std::string(benchShort() ? "const LOADS = 1, ROUNDS = 1;\n" : "const LOADS = 21, ROUNDS = 5;\n") + kScript;
  // The callback stores either the JSON result or "error: " plus the message, then sets done,
  // which ends the wait loop below.
  webkit_web_view_call_async_javascript_function(
      f->view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* v, GAsyncResult* res, gpointer p) {
        auto* s = static_cast<state*>(p);
        GError* err = nullptr;
        JSCValue* r = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(v), res, &err);
        if (r) {
          char* j = jsc_value_to_json(r, 0);
          // If jsc_value_to_json gives null, the text "null" is stored.
          s->json = j ? j : "null";
          g_free(j);
          g_object_unref(r);
        } else {
          s->json = std::string("error: ") + (err ? err->message : "?");
          g_clear_error(&err);
        }
        s->done = true;
      },
      &st);
  while (!st.done) gtk_main_iteration_do(TRUE);
  // Keeps spinning the main loop until the window is gone, so the page is torn down before its
  // folder is removed.
  f->close();
  while (f->window()) gtk_main_iteration_do(TRUE);
  fs::remove_all(dir);
  std::printf("%s\n", st.json.c_str());
  // Exits with 1 only when the output begins with "error".
  return st.json.rfind("error", 0) == 0 ? 1 : 0;
}
