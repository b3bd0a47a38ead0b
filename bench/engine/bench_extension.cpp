// The benchmark's web-process extension: view.take(x) converts its argument
// like every native call does and answers how many entries it had.
#include <webkit2/webkit-web-extension.h>

#include "engine/view_host.h"

namespace {

class bench_host : public engine::view_host {
 public:
  std::vector<std::string> functionNames() const override { return {"take"}; }
  bool onScriptCall(const std::string& name, const engine::value* argv, size_t argc, engine::value& result) override {
    if (name != "take" || argc != 1) return false;
    result = engine::value(int(argv[0].length()));
    return true;
  }
};

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               GVariant* user_data) {
  engine::setup_web_extension(extension, user_data, std::make_shared<bench_host>());
}
