#include "main_frame.h"

#include "resource_loader.h"

namespace sciter::win {

main_frame::main_frame(const std::string& url) { createWindow(url); }

load_result main_frame::onLoadData(const std::string& url, const data_ready_fn& dataReady) {
  return ::onLoadData(url, dataReady) == ::LOAD_OK ? sciter::LOAD_OK : sciter::LOAD_DISCARD;
}

}  // namespace sciter::win
