// Answers the engine's data requests for "this://app/" (the UI archive),
// "this://db/" (the resource database "res") and "res:" (resources of the
// executable). Any other URL is left to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

enum LoadResult {
  LOAD_OK = 0,       // delivered, or left to the engine
  LOAD_DISCARD = 1,  // one of our schemes, but nothing was found
};

// Receives the bytes of a request; they are valid only during the call.
using DataReady = std::function<void(const uint8_t* data, size_t size)>;

// url: UTF-8, already percent-decoded (the window's scheme handler decodes
// it before asking the frame). The first call of the process opens "res",
// whatever the URL. Scheme tests are exact, case-sensitive prefix tests.
LoadResult onLoadData(const std::string& url, const DataReady& dataReady);

// The "res:" and "this://app/" branches of onLoadData (LOAD_OK without
// delivering for any other URL).
LoadResult loadAppResource(const std::string& url, const DataReady& dataReady);

// Opens the archive that serves "this://app/", closing a previous one. The
// bytes must live as long as the process (the archive embedded in the
// executable).
void openAppArchive(const unsigned char* data, size_t size);
