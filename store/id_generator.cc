// The installed identifier generator. A process-wide atomic pointer: the
// sequence generator installs itself once at library start while readers
// may already be asking from other threads.
#include "zorrel/store/id_generator.h"

#include <atomic>

namespace {

std::atomic<IdentifierGenerator> installed{nullptr};

}  // namespace

IdentifierGenerator SetIdentifierGenerator(IdentifierGenerator generator) {
  return installed.exchange(generator);
}

IdentifierGenerator GetIdentifierGenerator(void) { return installed.load(); }

int32_t GenerateIdentifier(const char *tableName, ColumnDefn *column) {
  if (column == nullptr || column->generatorName == nullptr) return -1;
  const IdentifierGenerator generator = installed.load();
  if (generator == nullptr) return -1;
  return generator(tableName, column);
}
