/*
 * Main window frame that loads its icon once a window exists, forwards resource requests to the
 * shared loader and answers the "chooseFile" message with the file dialog.
 */
#include "main_frame.h"

#include "file_chooser.h"
#include "resource_loader.h"
#include "window_icon.h"

namespace engine::window {

main_frame::main_frame(const std::string& url) {
  if (createWindow(url)) loadWindowIcon(*this);
}

void main_frame::onLoadData(const std::string& url, resource_responder responder) {
  ::onLoadData(url, std::move(responder));
}

bool main_frame::handleMessage(const std::string& name, const value& params, value& result) {
  if (name != "chooseFile" || !window()) return false;
  result = chooseFile(GTK_WINDOW(window()), params.get_item("title").str(), params.get_item("filter").str());
  return true;
}

}  // namespace engine::window
