/*
 * Compiles .proto files at run time: the Importer reads them through the mapped folders and
 * gathers parser errors as text, and the factory builds messages from the Importer's pool.
 */
#include "proto_catalog.h"

#include <stdexcept>

namespace api_service {

void ProtoCatalog::Errors::AddError(const std::string& file, int line, int column, const std::string& message) {
  // Line and column arrive zero-based, so adding one gives the usual one-based editor positions.
  text += file + ":" + std::to_string(line + 1) + ":" + std::to_string(column + 1) + ": " + message + "\n";
}

ProtoCatalog::ProtoCatalog(const std::vector<std::string>& folders)
    : importer_(&tree_, &errors_), factory_(importer_.pool()) {
  for (const auto& f : folders) tree_.MapPath("", f);
}

void ProtoCatalog::load(const std::string& file_name) {
  if (!importer_.Import(file_name)) throw std::runtime_error("cannot load " + file_name + ":\n" + errors_.text);
}

}  // namespace api_service
