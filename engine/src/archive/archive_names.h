// Item names as the archive stores them: UTF-16, lower case.
#pragma once

#include <string>

namespace engine::archive_names {

// UTF-8 to UTF-16 with ASCII letters folded to lower case; malformed
// sequences become U+FFFD so that they can never match a stored name.
std::u16string folded_utf16(const std::string& utf8);

}  // namespace engine::archive_names
