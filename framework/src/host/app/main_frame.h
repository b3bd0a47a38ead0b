// The main client's window: the start page and every "this://" request.
#pragma once

#include <string>

#include "engine/frame.h"

namespace engine::window {

class main_frame : public frame {
 public:
  explicit main_frame(const std::string& url);

  void onLoadData(const std::string& url, resource_responder responder) override;
  // "chooseFile" {title, filter}: the file dialog (file_chooser.h).
  bool handleMessage(const std::string& name, const value& params, value& result) override;
};

}  // namespace engine::window
