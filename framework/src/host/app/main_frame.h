// The main client's window: the start page and every "this://" request.
#pragma once

#include <string>

#include "sciter/frame.h"

namespace sciter::win {

class main_frame : public frame {
 public:
  explicit main_frame(const std::string& url);

  load_result onLoadData(const std::string& url, const data_ready_fn& dataReady) override;
};

}  // namespace sciter::win
