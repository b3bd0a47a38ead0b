// ALSA writes its own complaints to stderr, eight lines for each failed
// opening of a missing device. Once captured, they are kept here instead,
// for the client's log to take with the failure they explain.
#pragma once

#include <string>

namespace System {
namespace Media {
namespace SDL {

class AlsaMessages {
 public:
  // Routes ALSA's messages here from now on (nothing when libasound is
  // not there); calling it again does nothing more.
  static void capture();
  // The messages since the last take, one a line, and forgets them.
  static std::string take();
};

}  // namespace SDL
}  // namespace Media
}  // namespace System
