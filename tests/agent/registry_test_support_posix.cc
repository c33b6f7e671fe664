// The scratch registry on POSIX: the registry store's file in a temporary
// folder.
#include <stdlib.h>

#include "tests/agent/registry_file_test_support.h"
#include "tests/agent/registry_test_support.h"

namespace qvtest {

// The state is one scratch registry file, so the store reads and writes a fresh temporary path for
// as long as this scratch registry lives.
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

// The file is only created by a load or a store write, so its absence means nothing has been
// written yet.
bool ScratchRegistry::untouched() const { return !state_->file.exists(); }

std::vector<plat::RegistryValue> ScratchRegistry::values(const std::string &sub_key) const {
  // With no file there are no keys, so this returns nothing instead of parsing a file that is not
  // there.
  if (!state_->file.exists()) return {};
  return state_->file.values(sub_key);
}

// A null value removes the variable; any other value replaces an existing one.
void set_environment(const char *name, const char *value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace qvtest
