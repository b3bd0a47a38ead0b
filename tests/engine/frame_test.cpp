// The window of the window process under a real display: closing, window
// requests, reference counting and the "this://" / "res:" schemes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/frame.h"

using engine::value;

namespace {

// Spins the GTK loop until done() or the time is up.
template <class F>
bool spin_until(F done, int ms = 15000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

class test_frame : public engine::window::frame {
 public:
  std::map<std::string, std::string> files;
  std::vector<std::string> requested;
  std::vector<std::string> messages;
  std::vector<value> message_params;
  std::vector<std::string> browser;  // what went to the browser
  bool allow_close = false;
  bool veto_close = true;
  bool* destroyed = nullptr;

  // Files under "this://db/late/" are answered from another thread, later.
  void onLoadData(const std::string& url, engine::resource_responder responder) override {
    requested.push_back(url);
    auto it = files.find(url);
    if (it == files.end()) return;  // dropped unanswered: not found
    auto answer = engine::resource_answer::found(std::vector<uint8_t>(it->second.begin(), it->second.end()),
                                                 type_of(url));
    if (url.rfind("this://db/late/", 0) != 0) return responder.answer(std::move(answer));
    std::thread([responder, answer]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      responder.answer(std::move(answer));
    }).detach();
  }
  static std::string type_of(const std::string& url) {
    if (url.size() > 3 && url.compare(url.size() - 3, 3, ".js") == 0) return "text/javascript";
    if (url.size() > 4 && url.compare(url.size() - 4, 4, ".htm") == 0) return "text/html";
    return "text/plain";
  }
  bool canClose() override { return allow_close; }
  void openInBrowser(const std::string& url) override { browser.push_back(url); }
  bool handleMessage(const std::string& name, const value& params, value& result) override {
    messages.push_back(name);
    message_params.push_back(params);
    result = value("seen");
    return name == "close" ? veto_close : name == "custom";
  }

 protected:
  ~test_frame() override {
    if (destroyed) *destroyed = true;
  }
};

class Frame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine::window::engine_options o;
    o.extensions_dir = QM_TEST_EXTENSION_DIR;
    o.extension_data.set_item("marker", value("frame test"));
    ASSERT_TRUE(engine::window::setup_engine(o));
  }

  // Waits for the first finished load (scripts run before it would run in
  // the initial blank page).
  static bool wait_for_load(WebKitWebView* view) {
    bool finished = false;
    gulong id = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
                                   if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(p) = true;
                                 }),
                                 &finished);
    bool ok = spin_until([&] { return finished; });
    g_signal_handler_disconnect(view, id);
    return ok;
  }

  // Evaluates JS in the page (awaiting promises); answers its JSON text.
  static std::string run_js(WebKitWebView* view, const std::string& body) {
    struct state {
      bool done = false;
      std::string json;
    } st;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* v, GAsyncResult* res, gpointer p) {
          auto* s = static_cast<state*>(p);
          GError* err = nullptr;
          JSCValue* r = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(v), res, &err);
          if (r) {
            char* j = jsc_value_to_json(r, 0);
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
    EXPECT_TRUE(spin_until([&] { return st.done; }));
    return st.json;
  }
};

TEST_F(Frame, ClosingAsksCanCloseThenHandleMessageAndReleasesTheWindowReference) {
  bool destroyed = false;
  auto* f = new test_frame();
  f->destroyed = &destroyed;
  f->files["this://app/blank.htm"] = "<title>blank</title>";
  engine::asset_ref keep(f);
  ASSERT_TRUE(f->createWindow("this://app/blank.htm"));
  EXPECT_EQ(f->ref_count(), 2);  // the window's and ours
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(f->window())), "QUILLMAR");

  // canClose false, handleMessage takes "close": the window stays.
  f->close();
  ASSERT_TRUE(spin_until([&] { return !f->messages.empty(); }));
  EXPECT_EQ(f->messages, std::vector<std::string>{"close"});
  EXPECT_NE(f->window(), nullptr);

  // Not handled any more: the close goes through and the window's reference goes.
  f->veto_close = false;
  f->close();
  ASSERT_TRUE(spin_until([&] { return f->window() == nullptr; }));
  EXPECT_EQ(f->ref_count(), 1);
  EXPECT_FALSE(destroyed);
  keep = engine::asset_ref();
  EXPECT_TRUE(destroyed);
}

TEST_F(Frame, WindowRequestsActOnTheWindowAndLeaveTheRestToHandleMessage) {
  auto* f = new test_frame();
  engine::asset_ref keep(f);
  f->files["this://app/blank.htm"] = "<title>blank</title>";
  ASSERT_TRUE(f->createWindow("this://app/blank.htm"));
  value result;
  struct Case {
    const char* name;
    value params;
    bool handled;
  } cases[] = {
      {"maximize", value(), true},
      {"restore", value(), true},
      {"move", value::make_map({{value("x"), value(10)}, {value("y"), value(20)}}), true},
      {"resize", value::make_map({{value("width"), value(0)}, {value("height"), value(5)}}), false},
      {"fullscreen", value::make_map({{value("on"), value(false)}}), true},
      {"custom", value(), true},
      {"unknown", value(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(f->applyWindowRequest(c.name, c.params, result), c.handled) << c.name;
  EXPECT_EQ(f->messages, (std::vector<std::string>{"custom", "unknown"}));
  f->allow_close = true;
  f->close();
  ASSERT_TRUE(spin_until([&] { return f->window() == nullptr; }));
  EXPECT_FALSE(f->applyWindowRequest("maximize", value(), result));  // no window, nothing to do
}

TEST_F(Frame, SchemesServeDecodedUrlsWithTypesAndCrossOriginHeaders) {
  auto* f = new test_frame();
  engine::asset_ref keep(f);
  f->files["this://app/index.htm"] =
      "<title>start</title><script type=\"module\" src=\"my module.js\"></script>";
  f->files["this://app/my module.js"] = "document.title = 'module ran';";
  f->files["this://db/data/a b.txt"] = "from the database";
  ASSERT_TRUE(f->createWindow("this://app/index.htm"));
  ASSERT_TRUE(wait_for_load(f->view()));
  std::string json = run_js(f->view(), R"(
    await new Promise(r => document.readyState === 'complete' ? r() : addEventListener('load', () => r()));
    const text = await (await fetch('this://db/data/a%20b.txt')).text();
    const missing = await fetch('this://db/missing.png');
    const res = await fetch('res:nothing').then(r => r.status, e => 'failed');
    return [document.title, text, missing.status, res];
  )");
  EXPECT_EQ(json, R"(["module ran","from the database",404,404])");
  EXPECT_NE(std::find(f->requested.begin(), f->requested.end(), "this://app/my module.js"), f->requested.end());
  f->allow_close = true;
  f->close();
  ASSERT_TRUE(spin_until([&] { return f->window() == nullptr; }));
}

TEST_F(Frame, ExtensionFunctionsReachBackFromWorkerThreads) {
  auto* f = new test_frame();
  engine::asset_ref keep(f);
  f->files["this://app/index.htm"] = "<title>start</title>";
  ASSERT_TRUE(f->createWindow("this://app/index.htm"));
  ASSERT_TRUE(wait_for_load(f->view()));
  std::string json = run_js(f->view(), R"(
    const got = [];
    view.callFromThread(i => got.push(i), 5);
    for (let t = 0; got.length < 5 && t < 200; t++) await new Promise(r => setTimeout(r, 10));
    view.requestFromThread('custom', {x: 1, list: ['a']});
    const c = view.makeCounter();
    let extra;
    try { c.add(1, 2, 3); } catch (e) { extra = e.name; }
    return [got, view.initData().marker, c.add(2, 3), extra, view.echo({a: [1, 2.5, 'z']})];
  )");
  EXPECT_EQ(json, R"([[0,1,2,3,4],"frame test",5,"TypeError",{"a":[1,2.5,"z"]}])");
  ASSERT_TRUE(spin_until([&] { return !f->messages.empty(); }));
  EXPECT_EQ(f->messages.front(), "custom");
  EXPECT_EQ(f->message_params.front(),
            value::make_map({{value("x"), value(1)}, {value("list"), value::make_array({value("a")})}}));
  f->allow_close = true;
  f->close();
  ASSERT_TRUE(spin_until([&] { return f->window() == nullptr; }));
}

TEST_F(Frame, OtherOriginsCannotReadTheSchemes) {
  // A page from a loopback HTTP server asks for a database file.
  SoupServer* server = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(
      server, "/",
      +[](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
        const char* page = "<title>outside</title>";
        soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, page, strlen(page));
        soup_server_message_set_status(msg, 200, nullptr);
      },
      nullptr, nullptr);
  ASSERT_TRUE(soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr));
  GSList* uris = soup_server_get_uris(server);
  char* base = g_uri_to_string(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, (GDestroyNotify)g_uri_unref);

  auto* f = new test_frame();
  engine::asset_ref keep(f);
  f->files["this://db/secret.txt"] = "secret";
  ASSERT_TRUE(f->createWindow(base));
  g_free(base);
  ASSERT_TRUE(wait_for_load(f->view()));
  std::string json = run_js(f->view(), R"(
    return [document.title, typeof view, await fetch('this://db/secret.txt').then(r => r.text(), e => 'refused')];
  )");
  // The program's own start address may be a web one; it still gets no view.
  EXPECT_EQ(json, R"(["outside","undefined","refused"])");
  f->allow_close = true;
  f->close();
  ASSERT_TRUE(spin_until([&] { return f->window() == nullptr; }));
  g_object_unref(server);
}

TEST_F(Frame, AnswersCarryTheirTypeAndMayComeLaterFromAnotherThread) {
  auto* f = new test_frame();
  engine::asset_ref keep(f);
  f->files["this://app/index.htm"] = "<title>start</title>";
  f->files["this://db/late/a.txt"] = "late text";
  f->files["this://db/now.js"] = "1";
  ASSERT_TRUE(f->createWindow("this://app/index.htm"));
  ASSERT_TRUE(wait_for_load(f->view()));
  std::string json = run_js(f->view(), R"(
    const late = await fetch('this://db/late/a.txt');
    const now = await fetch('this://db/now.js');
    const gone = await fetch('this://db/late/missing.txt');
    const sync = new XMLHttpRequest();
    sync.open('GET', 'this://db/late/a.txt', false);
    sync.send();
    return [late.status, late.headers.get('Content-Type'), await late.text(),
            now.headers.get('Content-Type'), gone.status, sync.responseText];
  )");
  EXPECT_EQ(json, R"([200,"text/plain","late text","text/javascript",404,"late text"])");
  f->allow_close = true;
  f->close();
  ASSERT_TRUE(spin_until([&] { return f->window() == nullptr; }));
}

TEST_F(Frame, PagesOfOtherOriginsGetNoView) {
  auto* f = new test_frame();
  engine::asset_ref keep(f);
  // The data: frame tells what it sees when asked.
  f->files["this://app/index.htm"] =
      "<title>start</title><iframe src=\"data:text/html,<script>addEventListener('message', "
      "e => e.source.postMessage(typeof view, '*'))</script>\"></iframe>";
  ASSERT_TRUE(f->createWindow("this://app/index.htm"));
  ASSERT_TRUE(wait_for_load(f->view()));
  std::string json = run_js(f->view(), R"(
    const inFrame = await new Promise(r => {
      addEventListener('message', e => r(e.data));
      frames[0].postMessage('what do you see?', '*');
    });
    return [typeof view, inFrame];
  )");
  EXPECT_EQ(json, R"(["object","undefined"])");
  f->allow_close = true;
  f->close();
  ASSERT_TRUE(spin_until([&] { return f->window() == nullptr; }));
}

TEST_F(Frame, WebAddressesGoToTheBrowserAndNeverLoadInTheView) {
  auto* f = new test_frame();
  engine::asset_ref keep(f);
  f->files["this://app/index.htm"] =
      "<title>start</title><a id=\"link\" href=\"http://127.0.0.1:65000/link?a=1\">x</a>"
      "<a id=\"blank\" target=\"_blank\" href=\"HTTPS://127.0.0.1:65000/blank\">y</a>"
      "<a id=\"local\" href=\"this://app/other.htm\">z</a>";
  f->files["this://app/other.htm"] = "<title>other</title>";
  ASSERT_TRUE(f->createWindow("this://app/index.htm"));
  ASSERT_TRUE(wait_for_load(f->view()));
  run_js(f->view(), R"(
    document.getElementById('link').click();
    document.getElementById('blank').click();
    location.assign('https://127.0.0.1:65000/assigned');
    return 0;
  )");
  spin_until([&] { return f->browser.size() == 3; });
  std::vector<std::string> opened = f->browser;
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{"http://127.0.0.1:65000/link?a=1", "https://127.0.0.1:65000/assigned",
                                              "https://127.0.0.1:65000/blank"}));
  EXPECT_EQ(run_js(f->view(), "return [location.href, document.title];"), R"(["this://app/index.htm","start"])");
  // Our own addresses still load in the view.
  run_js(f->view(), "document.getElementById('local').click(); return 0;");
  ASSERT_TRUE(wait_for_load(f->view()));
  EXPECT_EQ(run_js(f->view(), "return document.title;"), R"("other")");
  EXPECT_EQ(f->browser.size(), 3u);
  f->allow_close = true;
  f->close();
  ASSERT_TRUE(spin_until([&] { return f->window() == nullptr; }));
}

// Live web processes that this process started.
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    if (close == std::string::npos || stat.find("WebKitWebProces") == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &ppid) != 2) continue;
    if (ppid == getpid() && state != 'Z') found.push_back(std::stoi(name));
  }
  return found;
}

TEST_F(Frame, ClosingEndsAWebProcessHeldByAFrozenPage) {
  auto* f = new test_frame();
  engine::asset_ref keep(f);
  f->files["this://app/index.htm"] = "<title>start</title>";
  ASSERT_TRUE(f->createWindow("this://app/index.htm"));
  ASSERT_TRUE(wait_for_load(f->view()));
  EXPECT_EQ(run_js(f->view(), "return 1;"), "1");
  std::vector<pid_t> before = web_processes();
  ASSERT_FALSE(before.empty());
  // The page freezes; nothing it could answer ever comes back.
  webkit_web_view_evaluate_javascript(f->view(), "setTimeout(() => { for (;;) {} }, 0);", -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  spin_until([] { return false; }, 300);
  f->allow_close = true;
  f->close();
  ASSERT_TRUE(spin_until([&] { return f->window() == nullptr; }));
  auto gone = [&] {
    auto now = web_processes();
    return std::none_of(before.begin(), before.end(),
                        [&](pid_t p) { return std::find(now.begin(), now.end(), p) != now.end(); });
  };
  // Left to itself a busy web process lingers for about 10 s.
  EXPECT_TRUE(spin_until(gone, 3000));
}

}  // namespace
