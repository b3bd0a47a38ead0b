// A file of the service's folder, opened for answering: NAME must stay
// inside the folder.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct ServedFile {
  std::shared_ptr<FILE> file;  // null when there is no such file
  size_t size = 0;
};

ServedFile openServedFile(const std::string& dir, const std::string& name);

// Reads up to `length` bytes at `offset` into `out`; false at the end or on
// an error.
bool readServedFile(FILE* file, size_t offset, size_t length, std::string& out);
