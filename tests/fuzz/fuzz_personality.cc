// Reads arbitrary bytes as a personality file over the personality fixture
// dictionary (no database: index tables cannot be created), then walks every
// personality that was read through the lookups and the printer, and frees
// them. As for the dictionary target, the corpus holds documents of entity
// references long enough to reach the expansion bound.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zorrel/dataobjects/personality.h"
#include "zorrel/store/data_dictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 20) return 0;
  static const bool dictionary = [] {
    InitDataDictionary();
    return LoadDataDictFromXMLFile(QV_PERSONALITY_FIXTURES "/dictionary.xml") == TRUE;
  }();
  (void)dictionary;
  char path[] = "/tmp/fuzz_personality_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  InitPersonality();
  if (written) CreatePersonalityFromXMLFile(path);
  unlink(path);
  char **names = GetPersonalityNames();
  for (char **name = names; name != nullptr && *name != nullptr; ++name) {
    char **tables = GetConstituentTables(*name);
    for (char **table = tables; table != nullptr && *table != nullptr; ++table) free(*table);
    free(tables);
    PrintPersonalityDefn(*name);
    free(*name);
  }
  free(names);
  char **dominant = GetDominantTables();
  for (char **table = dominant; table != nullptr && *table != nullptr; ++table) {
    IsDominantTable(*table);
    free(*table);
  }
  free(dominant);
  FreeAllPersonalityDefns();
  return 0;
}
