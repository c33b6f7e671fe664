// Symbolic identifier references (table:column:number) and the map that
// gives every occurrence of one reference in a document the same
// identifier.
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "zorrel/runtime/log.h"
#include "zorrel/runtime/text.h"
#include "zorrel/store/column_value.h"
#include "zorrel/store/id_generator.h"
#include "store/xml_table_internal.h"

namespace zorrel::xml_tables {

namespace {

constexpr int32_t kIdMapBuckets = 50;
constexpr int32_t kNoIdentifier = -1;

// The first three non-empty colon-separated parts of a reference.
struct ReferenceParts {
  std::string part[3];
  int count = 0;
};

ReferenceParts split_reference(const char *reference) {
  ReferenceParts parts;
  const char *p = reference;
  while (*p != '\0' && parts.count < 3) {
    while (*p == ':') ++p;
    if (*p == '\0') break;
    const char *end = p;
    while (*end != '\0' && *end != ':') ++end;
    parts.part[parts.count++].assign(p, end);
    p = end;
  }
  return parts;
}

// Stores the identifier under the key, reusing the heap copy of an entry
// that holds the key already.
void put_identifier(HashTable *map, const std::string &key, int32_t identifier) {
  if (auto *known = static_cast<int32_t *>(HashGet(map, key.c_str()))) {
    *known = identifier;
    return;
  }
  auto *copy = static_cast<int32_t *>(std::malloc(sizeof(int32_t)));
  if (copy == nullptr) throw std::bad_alloc();
  *copy = identifier;
  if (HashPut(map, key.c_str(), copy) != TRUE) {
    std::free(copy);
    throw std::bad_alloc();
  }
}

std::string map_key(const std::string &table, const std::string &column, const std::string &number) {
  return table + ":" + column + ":" + number;
}

// One step along a foreign key: the referenced table (as the dictionary
// spells it) and column of the key whose local column is `column`.
struct ChainStep {
  std::string table;
  std::string column;
};

bool next_step(const ChainStep &from, ChainStep *to) {
  TableDefn *definition = GetTableDefn(from.table.c_str());
  if (definition == nullptr) return false;
  const ForeignKeyDefn *key = GetForeignKeyDefn(definition, from.column.c_str());
  if (key == nullptr || key->refTable == nullptr || key->refColumn == nullptr) return false;
  const TableDefn *referenced = GetTableDefn(key->refTable);
  to->table = referenced != nullptr ? referenced->name : key->refTable;
  to->column = key->refColumn;
  return true;
}

// Follows the foreign keys from the referenced column until a column with
// a generator hands out an identifier. A chain that comes back to a column
// it has passed ends there. Without an identifier the number written in the
// reference is used.
int32_t identifier_along_chain(HashTable *map, const ReferenceParts &parts) {
  ChainStep step{parts.part[0], parts.part[1]};
  std::vector<std::pair<std::string, std::string>> passed;
  int32_t identifier = kNoIdentifier;
  int steps = 0;
  for (;;) {
    ChainStep next;
    if (!next_step(step, &next)) break;
    bool seen = false;
    for (const auto &[table, column] : passed) {
      if (CompareStringsNoCase(table.c_str(), next.table.c_str()) == 0 &&
          CompareStringsNoCase(column.c_str(), next.column.c_str()) == 0) {
        seen = true;
      }
    }
    if (seen) break;
    passed.emplace_back(next.table, next.column);
    step = next;
    ++steps;
    ColumnDefn *column = GetColumnDefnEntry(step.table.c_str(), step.column.c_str());
    if (column == nullptr) break;
    identifier = GenerateIdentifier(step.table.c_str(), column);
    if (identifier != kNoIdentifier) break;
  }
  if (identifier == kNoIdentifier) {
    return parts.count >= 3 ? ParseInteger(parts.part[2].c_str()) : kNoIdentifier;
  }
  if (parts.count < 3) return identifier;
  // Every column passed on the way now answers to this reference number,
  // unless one of them already has an identifier for it.
  step = ChainStep{parts.part[0], parts.part[1]};
  for (int i = 0; i < steps; ++i) {
    ChainStep next;
    if (!next_step(step, &next)) break;
    step = next;
    const std::string key = map_key(step.table, step.column, parts.part[2]);
    if (const auto *known = static_cast<const int32_t *>(HashGet(map, key.c_str()))) {
      identifier = *known;
      break;
    }
    put_identifier(map, key, identifier);
  }
  return identifier;
}

}  // namespace

HashTable *CreateIdMap() {
  auto *map = static_cast<HashTable *>(std::calloc(1, sizeof(HashTable)));
  if (map == nullptr) throw std::bad_alloc();
  if (InitHashTable(map, kIdMapBuckets) != TRUE) {
    std::free(map);
    throw std::bad_alloc();
  }
  return map;
}

std::optional<std::string> ThirdReferencePart(const char *reference) {
  ReferenceParts parts = split_reference(reference);
  if (parts.count < 3) return std::nullopt;
  return std::move(parts.part[2]);
}

std::optional<int32_t> ResolveReference(ReadContext &context, const TableDefn *table, ColumnDefn *column,
                                        const char *reference) {
  HashTable *map = context.idMap;
  const ReferenceParts parts = split_reference(reference);
  const bool numbered = parts.count >= 3;
  if (const auto *known = static_cast<const int32_t *>(HashGet(map, reference))) {
    const int32_t identifier = *known;
    if (numbered) put_identifier(map, map_key(table->name, column->name, parts.part[2]), identifier);
    return identifier;
  }
  int32_t identifier;
  if (column->generatorName != nullptr) {
    identifier = GenerateIdentifier(table->name, column);
  } else {
    if (parts.count < 2) {
      LogError("Unable to get Column details for AutoID generation \n");
      return std::nullopt;
    }
    identifier = GenerateIdentifier(parts.part[0].c_str(),
                                    GetColumnDefnEntry(parts.part[0].c_str(), parts.part[1].c_str()));
    if (identifier == kNoIdentifier) identifier = identifier_along_chain(map, parts);
    if (numbered) put_identifier(map, map_key(table->name, column->name, parts.part[2]), identifier);
  }
  put_identifier(map, reference, identifier);
  return identifier;
}

}  // namespace zorrel::xml_tables

void FreeIDMap(HashTable *idMap) {
  if (idMap == nullptr) return;
  if (idMap->buckets != nullptr) {
    for (int32_t i = 0; i < idMap->bucketCount; ++i) {
      for (HashEntry *entry = idMap->buckets[i]; entry != nullptr; entry = entry->next) {
        if (entry->key != nullptr) std::free(entry->value);
      }
    }
  }
  FreeHashTable(idMap);
  std::free(idMap);
}
