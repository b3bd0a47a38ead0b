#include "window_functions.h"

#include <cstring>

namespace {

class window_functions : public sciter::view_host {
 public:
  std::vector<std::string> functionNames() const override { return {"minimize", "maximize", "globalConfig"}; }

  bool onScriptCall(const std::string& name, const sciter::value*, size_t argc, sciter::value& result) override {
    if (name == "minimize" && argc == 0) {
      sciter::window_request("minimize");
      result = sciter::value(0);
      return true;
    }
    if (name == "maximize" && argc == 0) {
      sciter::window_request("maximize");
      result = sciter::value(0);
      return true;
    }
    if (name == "globalConfig" && argc == 0) {
      result = sciter::value::make_map();
      result.set_item("FilePrefix", sciter::value::symbol("this://app/"));
      return true;
    }
    return false;
  }
};

}  // namespace

std::shared_ptr<sciter::view_host> makeWindowFunctions() { return std::make_shared<window_functions>(); }
