// The updater's window: its own pages from its own archive, 600 by 402
// pixels in the middle of the screen.
#pragma once

#include <string>

#include "engine/frame.h"

namespace engine::window {

class launcher_main_frame : public frame {
 public:
  explicit launcher_main_frame(const std::string& url);

  void onLoadData(const std::string& url, resource_responder responder) override;

 protected:
  void onCreated() override;
};

}  // namespace engine::window
