// The agent tests' system on POSIX: the scratch registry is the registry
// store's file in a temporary folder; error texts are the stand-in's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "tests/agent/registry_file_test_support.h"
#include "tests/agent/registry_test_support.h"
#include "tests/agent/test_system.h"

namespace qvtest {

struct ScratchRegistry::State {
  ScratchRegistryFile file;
};

ScratchRegistry::ScratchRegistry() : state_(std::make_unique<State>()) {}

ScratchRegistry::~ScratchRegistry() = default;

void ScratchRegistry::load(const std::string &export_text) const {
  plat::RegistryDocument document;
  plat::RegistryParseError error;
  ASSERT_TRUE(plat::parse_registry_file(export_text, &document, &error))
      << "line " << error.line << ": " << error.reason;
  state_->file.write(export_text);
}

bool ScratchRegistry::untouched() const { return !state_->file.exists(); }

std::vector<plat::RegistryValue> ScratchRegistry::values(const std::string &sub_key) const {
  if (!state_->file.exists()) return {};
  return state_->file.values(sub_key);
}

void set_environment(const char *name, const char *value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

std::string system_error_text(std::uint32_t code) {
  static const std::map<std::uint32_t, std::string> texts = {
      {0, "The operation completed successfully."},
      {2, "The system cannot find the file specified."},
      {5, "Access is denied."},
      {87, "The parameter is incorrect."},
      {161, "The specified path is invalid."},
  };
  const auto found = texts.find(code);
  if (found == texts.end()) {
    ADD_FAILURE() << "no text known for code " << code;
    return "";
  }
  return found->second;
}

std::uint32_t system_code_page() { return 65001; }

}  // namespace qvtest
