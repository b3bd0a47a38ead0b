#include "main_frame.h"

#include "resource_loader.h"

namespace sciter::win {

main_frame::main_frame(const std::string& url) { createWindow(url); }

void main_frame::onLoadData(const std::string& url, resource_responder responder) {
  ::onLoadData(url, std::move(responder));
}

}  // namespace sciter::win
