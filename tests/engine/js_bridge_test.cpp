// The web-process bridge against a real JavaScriptCore context (no page or
// display needed): the value rule, native objects, functions, `view`.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include "js_handles.h"
#include "engine/asset.h"
#include "js_value.h"
#include "engine/main_thread.h"
#include "engine/view_host.h"

using engine::value;

namespace {

class JsBridge : public ::testing::Test {
 protected:
  void SetUp() override { ctx_ = jsc_context_new(); }
  void TearDown() override {
    g_object_unref(ctx_);
    engine::main_thread::install(nullptr);
  }

  value eval(const std::string& code) {
    JSCValue* v = jsc_context_evaluate(ctx_, code.c_str(), -1);
    value r = engine::js::from_js(v);
    g_object_unref(v);
    return r;
  }
  // Evaluates code that must not throw; answers its string form.
  std::string eval_text(const std::string& code) {
    JSCValue* v = jsc_context_evaluate(ctx_, code.c_str(), -1);
    JSCException* ex = jsc_context_get_exception(ctx_);
    std::string out = ex ? std::string("exception: ") + jsc_exception_get_message(ex) : "";
    if (!ex) {
      char* s = jsc_value_to_string(v);
      out = s;
      g_free(s);
    }
    jsc_context_clear_exception(ctx_);
    g_object_unref(v);
    return out;
  }
  void set_global(const char* name, const value& v) {
    JSCValue* jv = engine::js::to_js(ctx_, v);
    jsc_context_set_value(ctx_, name, jv);
    g_object_unref(jv);
  }

  JSCContext* ctx_ = nullptr;
};

TEST_F(JsBridge, JavaScriptValuesFollowTheRule) {
  struct Case {
    const char* js;
    value expected;
  } cases[] = {
      {"1", value(1)},
      {"-2147483648", value(-2147483647 - 1)},
      {"2147483647", value(2147483647)},
      {"2147483648", value(2147483648.0)},
      {"1.5", value(1.5)},
      {"3.0", value(3)},
      {"'text'", value("text")},
      {"'a\\0b\\u00e9'", value(std::string("a\0b\xc3\xa9", 5))},  // NUL kept, UTF-8
      {"true", value(true)},
      {"null", value::null()},
      {"undefined", value()},
      {"Symbol('s')", value()},
      {"Symbol.for('json')", value::symbol("json")},  // a registered symbol is the engine's symbol
      {"'json'", value("json")},                      // a string stays a string
      {"Symbol.iterator", value()},
      {"({format: Symbol.for('json')})", value::make_map({{value("format"), value::symbol("json")}})},
      {"new Uint8Array([1, 2, 255])", value::make_bytes(std::vector<uint8_t>{1, 2, 255})},
      {"new Uint8Array([7, 8]).buffer", value::make_bytes(std::vector<uint8_t>{7, 8})},
      {"new Uint8Array([1, 2, 3, 4]).subarray(1, 3)", value::make_bytes(std::vector<uint8_t>{2, 3})},
      {"[1, 'a', [2.5]]", value::make_array({value(1), value("a"), value::make_array({value(2.5)})})},
      {"({a: 1, b: {c: 'd'}})",
       value::make_map({{value("a"), value(1)}, {value("b"), value::make_map({{value("c"), value("d")}})}})},
  };
  for (const auto& c : cases) {
    value v = eval(c.js);
    EXPECT_EQ(v, c.expected) << c.js << " gave " << v.kind_name() << " " << v.to_string();
  }
  // A tree cannot hold a cycle: the way back to an enclosing object is
  // undefined; the same object twice side by side is converted twice.
  EXPECT_EQ(eval("const a = {x: 1}; a.l = a; a.r = [a]; a"),
            value::make_map({{value("x"), value(1)}, {value("l"), value()}, {value("r"), value::make_array({value()})}}));
  EXPECT_EQ(eval("const s = [1]; [s, s]"), value::make_array({value::make_array({value(1)}), value::make_array({value(1)})}));
  // Host objects (here a stand-in for the page's EventTarget) are not walked.
  value node = eval("globalThis.EventTarget = class {}; const n = new EventTarget(); n.id = 'x'; n");
  EXPECT_EQ(node.length(), 0u);
  ASSERT_TRUE(node.origin());
  EXPECT_EQ(node.origin()->get_property("id"), value("x"));
  // A page's constructor whose instance test throws leaves objects plain
  // and no exception behind.
  EXPECT_EQ(eval("globalThis.Event = class { static [Symbol.hasInstance]() { throw new Error('no'); } }; ({a: 1})"),
            value::make_map({{value("a"), value(1)}}));
  EXPECT_EQ(eval_text("'clean'"), "clean");
  EXPECT_TRUE(eval("NaN").is_float());
  EXPECT_TRUE(eval("(function () {})").is_function());
}

// Big objects cross in bulk in our pages' contexts; the result is the one
// the value-by-value road gives.
TEST_F(JsBridge, BigObjectsConvertAsOneByOne) {
  const char* make = R"((() => {
    const o = {};
    for (let i = 0; i < 500; i++) o['k' + i] = i % 7 === 0 ? i + 0.5 : i;
    Object.assign(o, {u: undefined, n: null, t: true, f: false, s: 'text', e: '', z: 'a\0b', big: 2 ** 40,
                      sym: Symbol.for('json'), nested: {a: [1, {b: 'c'}]}, bytes: new Uint8Array([1, 2])});
    o.self = o;
    return o;
  })())";
  value one_by_one = eval(make);
  engine::js::install_converters(ctx_);
  value bulk = eval(make);
  EXPECT_EQ(bulk.length(), 500u + 12u);
  EXPECT_EQ(bulk, one_by_one);
  EXPECT_EQ(bulk.get_item("sym"), value::symbol("json"));
  EXPECT_EQ(bulk.get_item("z"), value(std::string("a\0b", 3)));
  EXPECT_TRUE(bulk.get_item("self").is_undefined());
  EXPECT_TRUE(bulk.get_item("nested").origin());
  // Every kind of value and key through the bulk road, against the value
  // rule: 40 filler keys put each case on it.
  struct Case {
    const char* key;
    const char* js;
    value expected;
  } cases[] = {
      {"int", "7", value(7)},
      {"min", "-2147483648", value(-2147483647 - 1)},
      {"over", "2147483648", value(2147483648.0)},
      {"p53", "2 ** 53", value(9007199254740992.0)},
      {"p53m", "-(2 ** 53) - 1", value(-9007199254740992.0)},
      {"half", "0.5", value(0.5)},
      {"minus0", "-0", value(0)},
      {"inf", "-Infinity", value(-std::numeric_limits<double>::infinity())},
      {"text", "'caf\\u00e9 \\u{1F600}'", value("caf\xc3\xa9 \xf0\x9f\x98\x80")},
      {"empty", "''", value("")},
      {"nul", "'a\\0b'", value(std::string("a\0b", 3))},
      {"sym", "Symbol.for('json')", value::symbol("json")},
      {"lone", "Symbol('x')", value()},
      {"bytes", "new Uint8Array([0, 255])", value::make_bytes(std::vector<uint8_t>{0, 255})},
      {"buffer", "new Uint8Array([9]).buffer", value::make_bytes(std::vector<uint8_t>{9})},
      {"date", "new Date(0)", value::make_map()},
      {"array", "[1, 'b', [null]]", value::make_array({value(1), value("b"), value::make_array({value::null()})})},
      {"nested", "{x: {y: 'z'}}", value::make_map({{value("x"), value::make_map({{value("y"), value("z")}})}})},
      {"\\u00fcber \\u5b57", "1", value(1)},  // non-ASCII key
      {"10", "'ten'", value("ten")},            // numeric-looking keys come first, in number order
      {"2", "'two'", value("two")},
      {"01", "'zero one'", value("zero one")},  // not an index: stays in insertion order
  };
  std::string js = "(() => { const o = {};";
  for (int i = 0; i < 40; i++) js += "o['f" + std::to_string(i) + "'] = " + std::to_string(i) + ";";
  for (const auto& c : cases) js += std::string("o['") + c.key + "'] = " + c.js + ";";
  js += "o.fn = function () { return 5; }; o.nan = NaN; return o; })()";
  value kinds = eval(js);
  ASSERT_TRUE(kinds.is_map());
  for (const auto& c : cases) {
    std::string key = eval_text(std::string("'") + c.key + "'");
    value v = kinds.get_item(key);
    EXPECT_EQ(v, c.expected) << key << " gave " << v.kind_name() << " " << v.to_string();
  }
  EXPECT_TRUE(kinds.get_item("fn").is_function());
  EXPECT_EQ(kinds.get_item("fn").call().get_int(), 5);
  EXPECT_TRUE(kinds.get_item("nan").is_float() && std::isnan(kinds.get_item("nan").get_double()));
  std::vector<std::string> order;
  for (const auto& kv : kinds.items()) order.push_back(kv.first.str());
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3), (std::vector<std::string>{"2", "10", "f0"}));
  EXPECT_EQ(order.back(), "nan");
  EXPECT_EQ(eval_text("JSON.stringify(Object.keys(" + js + "))"),
            [&] {
              std::string s = "[";
              for (size_t i = 0; i < order.size(); ++i) s += (i ? ",\"" : "\"") + order[i] + "\"";
              return s + "]";
            }());
  // Keys an object inherits are taken too, as the value-by-value road does.
  value inherited = eval("(() => { const o = Object.create({up: 'from proto'}); for (let i = 0; i < 40; i++) o['k' + i] = i; return o; })()");
  EXPECT_EQ(inherited.length(), 41u);
  EXPECT_EQ(inherited.get_item("up"), value("from proto"));
  // A key holding NUL cannot be joined: the object takes the slow road whole
  // (where such a key is cut at the NUL).
  value odd = eval("(() => { const o = {'a\\0b': 1}; for (let i = 0; i < 40; i++) o['k' + i] = i; return o; })()");
  EXPECT_EQ(odd.length(), 41u);
  EXPECT_EQ(odd.get_item("k39"), value(39));
  EXPECT_EQ(eval_text("Object.keys(globalThis).includes('__qmObjectShape')"), "false");
  // The page's helper tells host objects too, big ones before their keys,
  // and a throwing instance test leaves objects plain.
  value node = eval("globalThis.EventTarget = class {}; const n = new EventTarget(); for (let i = 0; i < 40; i++) n['k' + i] = i; n");
  EXPECT_EQ(node.length(), 0u);
  ASSERT_TRUE(node.origin());
  EXPECT_EQ(node.origin()->get_property("k39"), value(39));
  EXPECT_EQ(eval("globalThis.Event = class { static [Symbol.hasInstance]() { throw new Error('no'); } }; ({a: 1})"),
            value::make_map({{value("a"), value(1)}}));
  EXPECT_EQ(eval_text("'clean'"), "clean");
}

TEST_F(JsBridge, NativeValuesBecomeJavaScriptValues) {
  value tree = value::make_map();
  tree.set_item("int", value(7));
  tree.set_item("float", value(0.25));
  tree.set_item("sym", value::symbol("this://app/"));
  tree.set_item("bytes", value::make_bytes(std::vector<uint8_t>{9, 8, 7}));
  tree.set_item("list", value::make_array({value::null(), value(), value(false)}));
  set_global("x", tree);
  EXPECT_EQ(eval_text("[x.int === 7, x.float === 0.25, typeof x.sym, x.sym].join()"), "true,true,string,this://app/");
  EXPECT_EQ(eval_text("x.bytes instanceof Uint8Array && Array.from(x.bytes).join('-')"), "9-8-7");
  EXPECT_EQ(eval_text("JSON.stringify(x.list)"), "[null,null,false]");
  EXPECT_EQ(eval_text("x.list.length === 3 && x.list[1] === undefined"), "true");
  // A symbol is text for scripts: a page compares it with a string.
  EXPECT_EQ(eval_text("x.sym === 'this://app/'"), "true");
  // A round trip gives the same tree (the symbol comes back as plain text).
  value back = eval("x");
  tree.set_item("sym", value("this://app/"));
  EXPECT_EQ(back, tree);
}

TEST_F(JsBridge, MapsWriteBackIntoTheirOwnObject) {
  value options = eval("globalThis.opts = {url: 'a'}; opts");
  ASSERT_TRUE(options.origin());
  options.origin()->set_property("requestId", value(41));
  EXPECT_EQ(eval_text("opts.requestId === 41"), "true");
  eval("opts.late = 'x'");
  EXPECT_EQ(options.origin()->get_property("late"), value("x"));
}

TEST_F(JsBridge, NativeCodeFillsAnArrayMemberInPlace) {
  // A stand-in for the page's ImageData: a host object, so its pixels are
  // neither walked nor copied, and native code writes into them in place.
  value image = eval(
      "globalThis.ImageData = class { constructor(w, h) { this.width = w; this.height = h;"
      " this.data = new Uint8ClampedArray(w * h * 4); } }; globalThis.img = new ImageData(2, 1); img");
  EXPECT_EQ(image.length(), 0u);
  ASSERT_TRUE(image.origin());
  EXPECT_EQ(image.origin()->get_property("width"), value(2));
  auto count = [](uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i + 1);
  };
  EXPECT_TRUE(image.origin()->fill_bytes("data", count));
  EXPECT_EQ(eval_text("img.data.join(',')"), "1,2,3,4,5,6,7,8");

  struct Case {
    const char* member;
    bool filled;
    const char* after;  // the script's view of the whole buffer afterwards
  };
  eval("globalThis.buf = new ArrayBuffer(4); globalThis.gone = new ArrayBuffer(4); gone.transfer();"
       "globalThis.holder = {view: new Uint8Array(buf, 1, 2), buf, gone, text: 'ab'}; 0");
  value holder = eval("holder");
  ASSERT_TRUE(holder.origin());
  for (const Case& c : std::vector<Case>{
           {"view", true, "0,1,2,0"},   // a view fills its own part only
           {"buf", true, "1,2,3,4"},    // an ArrayBuffer all of it
           {"gone", true, "1,2,3,4"},   // a detached buffer has no bytes
           {"text", false, "1,2,3,4"},  // not an array
           {"missing", false, "1,2,3,4"},
       }) {
    EXPECT_EQ(holder.origin()->fill_bytes(c.member, count), c.filled) << c.member;
    EXPECT_EQ(eval_text("new Uint8Array(buf).join(',')"), c.after) << c.member;
  }
}

// Runs posted work only when asked, to see where releases happen.
class queue_dispatcher : public engine::main_thread::dispatcher {
 public:
  bool is_current() const override { return std::this_thread::get_id() == owner_; }
  void post(std::function<void()> f) override {
    std::lock_guard<std::mutex> lock(m_);
    q_.push_back(std::move(f));
  }
  size_t run_all() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> lock(m_);
      batch.swap(q_);
    }
    for (auto& f : batch) f();
    return batch.size();
  }

 private:
  std::thread::id owner_ = std::this_thread::get_id();
  std::mutex m_;
  std::deque<std::function<void()>> q_;
};

TEST_F(JsBridge, FunctionsAreCallableHandlesReleasedOnTheScriptThread) {
  auto d = std::make_shared<queue_dispatcher>();
  engine::main_thread::install(d);
  value add = eval("(a, b) => a + b");
  EXPECT_EQ(add.call({value(2), value(3)}), value(5));
  value thrower = eval("() => { throw new Error('boom'); }");
  try {
    thrower.call();
    FAIL() << "no exception";
  } catch (const engine::script_error& e) {
    EXPECT_STREQ(e.what(), "boom");
  }
  EXPECT_EQ(eval_text("'still usable'"), "still usable");
  // The caller may swallow the error: the page's console has it anyway.
  eval("globalThis.logged = []; console.error = m => logged.push(String(m));");
  EXPECT_THROW(thrower.call(), engine::script_error);
  EXPECT_EQ(eval_text("logged.join('|')"), "Uncaught Error: boom");

  // Off the script thread: calls refuse, the release waits for the script thread.
  std::thread([&] {
    EXPECT_THROW(add.call({value(1), value(1)}), std::logic_error);
    add = value();
  }).join();
  EXPECT_EQ(d->run_all(), 1u);

  // A native callable reaches JavaScript as a function, and a JS function
  // goes back as itself.
  set_global("twice", value::make_function([](const engine::value_array& a) { return value(a[0].get_int() * 2); }));
  EXPECT_EQ(eval_text("twice(21)"), "42");
  value f = eval("globalThis.same = function () {}; same");
  set_global("back", f);
  EXPECT_EQ(eval_text("back === same"), "true");
}

class counter : public engine::om::asset<counter> {
 public:
  explicit counter(int* alive) : alive_(alive) { ++*alive_; }
  ~counter() override { --*alive_; }
  value add(value a, value b) { return value(a.get_int() + (b.is_undefined() ? 100 : b.get_int())); }
  value fail(value message) { throw engine::script_error(message.to_string()); }
  value fail_std() { throw std::runtime_error("std failure"); }
  value error_result() { return value::error("error unit"); }
  value total() const { return value(total_); }
  void set_total(const value& v) { total_ = v.get_int(); }
  static const engine::om::passport_t& passport() {
    static const engine::om::passport_t p = engine::om::passport_builder<counter>("Counter")
                                                .method("add", &counter::add)
                                                .method("fail", &counter::fail)
                                                .method("failStd", &counter::fail_std)
                                                .method("errorResult", &counter::error_result)
                                                .property("total", &counter::total, &counter::set_total)
                                                .build();
    return p;
  }

 private:
  int* alive_;
  int total_ = 0;
};

TEST_F(JsBridge, NativeObjectsAreInstancesOfTheirPassportClass) {
  int alive = 0;
  auto* c = new counter(&alive);
  set_global("c", value::make_asset(c));
  struct Case {
    const char* js;
    const char* expected;
  } cases[] = {
      {"c.add(1, 2)", "3"},
      {"c.add(1)", "101"},  // missing trailing argument: undefined
      {"try { c.add(1, 2, 3) } catch (e) { e.name + ': ' + e.message }",
       "TypeError: Counter.add takes 2 arguments, got 3"},
      {"try { c.fail('bad input') } catch (e) { e.message }", "bad input"},
      {"try { c.failStd() } catch (e) { e.message }", "std failure"},
      {"try { c.errorResult() } catch (e) { e.message }", "error unit"},
      {"c.total = 5; c.total", "5"},
      {"typeof c.add", "function"},
      {"try { c.add.call({}, 1, 2) } catch (e) { e.name }", "TypeError"},
  };
  for (const auto& k : cases) EXPECT_EQ(eval_text(k.js), k.expected) << k.js;

  // The JS object goes back to native code as the same native object.
  value back = eval("c");
  ASSERT_TRUE(back.is_asset());
  EXPECT_EQ(back.get_asset(), c);
  EXPECT_FALSE(eval("({__qmAssetId() { return 12345; }})").is_asset());
  back = value();

  // The JS object holds the only reference; the context's end releases it.
  EXPECT_EQ(alive, 1);
  eval("c = null");
  g_object_unref(ctx_);
  ctx_ = jsc_context_new();
  EXPECT_EQ(alive, 0);
}

class test_host : public engine::view_host {
 public:
  std::vector<std::string> functionNames() const override { return {"sum", "explode"}; }
  bool onScriptCall(const std::string& name, const value* argv, size_t argc, value& result) override {
    if (name == "sum" && argc == 2) {
      result = value(argv[0].get_int() + argv[1].get_int());
      return true;
    }
    if (name == "explode" && argc == 0) throw std::runtime_error("exploded");
    return false;
  }
};

TEST_F(JsBridge, ViewOffersTheHostsWindowFunctions) {
  engine::js::install_view(ctx_, std::make_shared<test_host>());
  struct Case {
    const char* js;
    const char* expected;
  } cases[] = {
      {"view.sum(2, 3)", "5"},
      {"try { view.sum(2) } catch (e) { e.name + ': ' + e.message }",
       "TypeError: view.sum is not a function taking 1 arguments"},
      {"try { view.unknown() } catch (e) { e instanceof TypeError }", "true"},
      {"typeof view.unknown", "undefined"},
      {"try { view.explode() } catch (e) { e.message }", "exploded"},
  };
  for (const auto& k : cases) EXPECT_EQ(eval_text(k.js), k.expected) << k.js;
}

}  // namespace
