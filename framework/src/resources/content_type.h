// The MIME type every "this://" answer carries, by the file name's extension.
#pragma once

#include <string>

// Scripts are text/javascript: module scripts refuse any other type. Unknown extensions are application/octet-stream.
std::string contentTypeOf(const std::string& path);
