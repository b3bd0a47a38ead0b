// A multipart form: unique field names, the first value of a name kept.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "IHttpBody.h"

namespace System::Net::Http {

class FormHttpBody : public System::Net::IHttpBody {
 public:
  void addField(const std::string& name, const std::string& value) { fields_.emplace(name, value); }
  // One (name, value) part per field, in no fixed order.
  std::vector<std::pair<std::string, std::string>> buildForm() const {
    return {fields_.begin(), fields_.end()};
  }

  int kind() const override { return Form; }
  bool getBuffer(const char**, size_t*) const override { return false; }
  std::string toString() const override { return ""; }

 private:
  std::unordered_map<std::string, std::string> fields_;
};

}  // namespace System::Net::Http
