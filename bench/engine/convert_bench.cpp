// Objects of 25k to 100k keys converted into script values on a
// JavaScriptCore context in this process (no page, no display), against a
// copy of the same object made in JavaScript; both medians of 7.
#include <jsc/jsc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_short.h"
#include "js_value.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  return xs[xs.size() / 2];
}

}  // namespace

int main() {
  JSCContext* ctx = jsc_context_new();
  engine::js::install_converters(ctx);
  // As in a page, where nested objects are checked against the DOM's classes.
  g_object_unref(jsc_context_evaluate(ctx, "globalThis.EventTarget = class {}; globalThis.Event = class {};", -1));
  // Numbers, texts and a few objects, as a page's data has.
  JSCValue* make = jsc_context_evaluate(ctx, R"((n => {
    const o = {};
    for (let i = 0; i < n; i++) o['key' + i] = i % 10 === 0 ? 'text ' + i : i % 100 === 1 ? {i} : i * 1.5;
    return o;
  }))", -1);
  JSCValue* copy = jsc_context_evaluate(ctx, "(o => { const c = {}; for (const k of Object.keys(o)) c[k] = o[k]; return c; })", -1);
  std::printf("{\"keys\": [");
  for (int n : {25000, 50000, 100000}) {
    JSCValue* o = jsc_value_function_call(make, G_TYPE_INT, n, G_TYPE_NONE);
    std::vector<double> native, js;
    for (int round = 0, rounds = benchShort() ? 1 : 7; round < rounds; ++round) {
      auto t0 = std::chrono::steady_clock::now();
      // Dropped inside the timing, as a native call's arguments are.
      if (engine::js::from_js(o).length() != size_t(n)) return 1;
      native.push_back(ms_since(t0));
      t0 = std::chrono::steady_clock::now();
      g_object_unref(jsc_value_function_call(copy, JSC_TYPE_VALUE, o, G_TYPE_NONE));
      js.push_back(ms_since(t0));
    }
    g_object_unref(o);
    std::printf("%s{\"n\": %d, \"nativeMs\": %.2f, \"jsCopyMs\": %.2f}", n == 25000 ? "" : ", ", n, median(native),
                median(js));
  }
  std::printf("]}\n");
  g_object_unref(copy);
  g_object_unref(make);
  g_object_unref(ctx);
}
