// Personality definitions: reading personality files into the process-wide
// list, and the lookups over that list.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zorrel/dataobjects/personality.h"
#include "dataobjects/personality_internal.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/text.h"
#include "store/xml_table_internal.h"

// Null until InitPersonality runs. It holds the PersonalityDefn records built by
// CreateAndAddPersonalityDefn, whose memory comes from calloc and strdup, and
// FreeAllPersonalityDefns releases them.
Vector *gv_personalityDefnVect = nullptr;

namespace zorrel::personality {
namespace {

// strdup is used so that every stored text can be released with free by free_personality and
// free_constituent.
char *copy_text(const char *text) {
  if (text == nullptr) return nullptr;
  return strdup(text);
}

// A null name never matches, and case is ignored.
bool named(const char *name, const char *expected) {
  return name != nullptr && CompareStringsNoCase(name, expected) == 0;
}

// dominantTable is not freed here, because it points at the owning personality's dominanttableid.
void free_constituent(ConstituentTable *constituent) {
  if (constituent == nullptr) return;
  free(constituent->tableid);
  free(constituent->fkconstraint_id);
  free(constituent);
}

void free_personality(PersonalityDefn *personality) {
  if (personality == nullptr) return;
  if (personality->constituentTableVect != nullptr) {
    for (VectorNode *link = personality->constituentTableVect->head; link != nullptr; link = link->next) {
      free_constituent(static_cast<ConstituentTable *>(link->element));
    }
    FreeVector(personality->constituentTableVect);
    free(personality->constituentTableVect);
  }
  free(personality->personalityname);
  free(personality->dominanttableid);
  free(personality->description);
  free(personality);
}

// With these deleters, unique_ptr releases a partly built record on every early return in the
// readers below.
struct PersonalityDeleter {
  void operator()(PersonalityDefn *personality) const { free_personality(personality); }
};
struct ConstituentDeleter {
  void operator()(ConstituentTable *constituent) const { free_constituent(constituent); }
};
using PersonalityPtr = std::unique_ptr<PersonalityDefn, PersonalityDeleter>;
using ConstituentPtr = std::unique_ptr<ConstituentTable, ConstituentDeleter>;

// Replaces *field with a copy of the text; false when memory runs out.
bool set_text(char **field, const char *text) {
  char *copy = copy_text(text);
  // A null copy of a non-null text means strdup failed; a null text just clears the field.
  if (copy == nullptr && text != nullptr) return false;
  // The old text is freed only after the copy succeeds, so on failure the field keeps its previous
  // value.
  free(*field);
  *field = copy;
  return true;
}

// The tableindex attribute's decimal text as an integer (0 when it is none).
int32_t table_index(const char *text) {
  // errno is cleared so a stale error cannot reject a valid number. "12" gives 12, while "abc", ""
  // or a value past the int32_t range gives 0.
  errno = 0;
  char *end = nullptr;
  const long value = strtol(text, &end, 10);
  if (end == text || errno != 0 || value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

// A new personality with the three attributes of the node; null when memory
// runs out.
PersonalityPtr new_personality(const doNode *node) {
  // calloc leaves every field null, so free_personality can run on the record at any point of
  // construction.
  PersonalityPtr personality(static_cast<PersonalityDefn *>(calloc(1, sizeof(PersonalityDefn))));
  if (personality == nullptr) return nullptr;
  personality->constituentTableVect = CreateVector();
  if (personality->constituentTableVect == nullptr) return nullptr;
  for (VectorNode *link = node->attributes != nullptr ? node->attributes->head : nullptr; link != nullptr;
       link = link->next) {
    const auto *attribute = static_cast<const doAttribute *>(link->element);
    char **field = nullptr;
    // If an attribute repeats, set_text frees the earlier copy and the last value wins.
    if (named(attribute->name, "personalityname")) field = &personality->personalityname;
    if (named(attribute->name, "description")) field = &personality->description;
    if (named(attribute->name, "dominanttableid")) field = &personality->dominanttableid;
    if (field != nullptr && !set_text(field, attribute->value)) return nullptr;
  }
  return personality;
}

enum class Reading { kConstituent, kSkipped, kNoMemory };

// Reads the ConstituentTable node's attributes into *out. A tableindex of
// exactly "0" ends the reading; a tableid equal to the dominant table makes
// the element add no constituent.
Reading read_constituent(const PersonalityDefn *personality, const doNode *node, ConstituentPtr *out) {
  ConstituentPtr constituent(static_cast<ConstituentTable *>(calloc(1, sizeof(ConstituentTable))));
  if (constituent == nullptr) return Reading::kNoMemory;
  // This pointer is borrowed, not copied, so it lives only as long as the personality.
  constituent->dominantTable = personality->dominanttableid;
  bool sameAsDominant = false;
  for (VectorNode *link = node->attributes != nullptr ? node->attributes->head : nullptr; link != nullptr;
       link = link->next) {
    const auto *attribute = static_cast<const doAttribute *>(link->element);
    // An attribute without a value is read as the empty string.
    const char *value = attribute->value != nullptr ? attribute->value : "";
    if (named(attribute->name, "tableindex")) {
      // The break stops the reading of later attributes. With attributes tableindex="0" then
      // tableid="T", the constituent is still added, but its tableid stays null.
      if (strcmp(value, "0") == 0) {
        constituent->tableindex = 0;
        break;
      }
      // Any other value is parsed: "7" gives 7, and "x" gives 0 while the reading goes on.
      constituent->tableindex = table_index(value);
    } else if (named(attribute->name, "tableid")) {
      // Compared ignoring case, so a tableid of "orders" matches a dominant table "ORDERS". The
      // remaining attributes are still read.
      if (personality->dominanttableid != nullptr && CompareStringsNoCase(value, personality->dominanttableid) == 0) {
        sameAsDominant = true;
      } else if (!set_text(&constituent->tableid, value)) {
        return Reading::kNoMemory;
      }
    } else if (named(attribute->name, "fkconstraint_id")) {
      if (!set_text(&constituent->fkconstraint_id, value)) return Reading::kNoMemory;
    } else if (named(attribute->name, "mandatory")) {
      // Only "false", in any case, gives 0; any other value, including an empty one, gives 1.
      constituent->mandatory = CompareStringsNoCase(value, "false") == 0 ? 0 : 1;
    }
  }
  // A skipped constituent is freed here by its ConstituentPtr.
  if (sameAsDominant) return Reading::kSkipped;
  *out = std::move(constituent);
  return Reading::kConstituent;
}

// A new null-terminated array of copies of the texts; null when memory runs
// out (nothing is left allocated).
char **text_array(const std::vector<const char *> &texts) {
  // One extra zeroed slot ends the array with null, so an empty list yields an array holding only
  // the terminator.
  auto **array = static_cast<char **>(calloc(texts.size() + 1, sizeof(char *)));
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < texts.size(); ++i) {
    array[i] = copy_text(texts[i]);
    if (array[i] == nullptr) {
      for (size_t j = 0; j < i; ++j) free(array[j]);
      free(array);
      return nullptr;
    }
  }
  return array;
}

// The array of one text field of every personality (null fields skipped);
// null when there is no personality.
template <typename Field>
char **personality_texts(Field field) {
  LogTrace("@@@@ Inside GetDominantTables @@@@\n");
  // An empty list yields null here, not an array holding only the terminator.
  if (gv_personalityDefnVect == nullptr || gv_personalityDefnVect->count == 0) return nullptr;
  std::vector<const char *> texts;
  // Any bad_alloc from growing the vector is turned into a null result, so no exception reaches
  // the C callers.
  try {
    for (VectorNode *link = gv_personalityDefnVect->head; link != nullptr; link = link->next) {
      const char *text = field(static_cast<const PersonalityDefn *>(link->element));
      if (text != nullptr) texts.push_back(text);
    }
  } catch (const std::bad_alloc &) {
    texts.clear();
    LogError("MEMORY_ALLOCATION_FAILURE\n");
    return nullptr;
  }
  char **array = text_array(texts);
  if (array == nullptr) LogError("MEMORY_ALLOCATION_FAILURE\n");
  return array;
}

}  // namespace

// The name must match exactly, case included, and with duplicate names the earliest loaded
// personality is returned.
PersonalityDefn *find_personality(const char *name) {
  if (name == nullptr || gv_personalityDefnVect == nullptr) return nullptr;
  for (VectorNode *link = gv_personalityDefnVect->head; link != nullptr; link = link->next) {
    auto *personality = static_cast<PersonalityDefn *>(link->element);
    if (personality->personalityname != nullptr && strcmp(personality->personalityname, name) == 0) {
      return personality;
    }
  }
  return nullptr;
}

// A constituent whose tableid is null, such as one ended early by tableindex "0", is left out of
// the names.
std::vector<std::string> constituent_names(const PersonalityDefn *personality) {
  std::vector<std::string> names;
  const Vector *list = personality->constituentTableVect;
  for (VectorNode *link = list != nullptr ? list->head : nullptr; link != nullptr; link = link->next) {
    const auto *constituent = static_cast<const ConstituentTable *>(link->element);
    if (constituent->tableid != nullptr) names.emplace_back(constituent->tableid);
  }
  return names;
}

}  // namespace zorrel::personality

using namespace zorrel::personality;

extern "C" {

// Releasing the old definitions first makes the function usable again to reload from an empty
// list. The global stays null when creation fails.
ZStatus InitPersonality(void) {
  LogTrace("@@@@ Inside InitPersonality @@@@\n");
  FreeAllPersonalityDefns();
  clear_indexed();
  gv_personalityDefnVect = CreateVector();
  if (gv_personalityDefnVect == nullptr) {
    LogError("MEMORY_ALLOCATION_FAILURE\n");
    return ZORREL_NO_MEMORY;
  }
  return TRUE;
}

void FreeAllPersonalityDefns(void) {
  if (gv_personalityDefnVect == nullptr) return;
  for (VectorNode *link = gv_personalityDefnVect->head; link != nullptr; link = link->next) {
    free_personality(static_cast<PersonalityDefn *>(link->element));
  }
  FreeVector(gv_personalityDefnVect);
  free(gv_personalityDefnVect);
  // Resetting the pointer makes every lookup treat the list as absent until InitPersonality runs
  // again.
  gv_personalityDefnVect = nullptr;
}

void CreateDoNodeAndSave(struct _xmlDoc *document, struct _xmlNode *element, Vector *doNodeVect) {
  LogTrace("@@@@ Inside CreateDoNodeAndSave @@@@\n");
  doNode *node = CreateDoNode(document, element);
  if (node == nullptr || AddElementData(doNodeVect, node) != TRUE) {
    LogError("Cannot Add doNode into doNodeVect.\n");
    FreeDoNode(node);
  }
}

// The walk is depth first: each element, then its descendants, then its next sibling. This puts
// each PersonalityConfiguration directly before its ConstituentTable children in doNodeVect, the
// order CreateAndAddPersonalityDefn depends on.
void TraverseNodes(struct _xmlDoc *document, struct _xmlNode *node, Vector *doNodeVect) {
  LogTrace("@@@@ Inside TraverseNodes @@@@\n");
  for (xmlNode *sibling = node; sibling != nullptr; sibling = sibling->next) {
    if (sibling->type != XML_ELEMENT_NODE) continue;
    CreateDoNodeAndSave(document, sibling, doNodeVect);
    if (sibling->children != nullptr) TraverseNodes(document, sibling->children, doNodeVect);
  }
}

ZStatus CreatePersonalityFromXMLFile(const char *path) {
  LogTrace("@@@@ Inside CreatePersonalityFromXMLFile @@@@\n");
  Vector *doNodeVect = CreateVector();
  if (doNodeVect == nullptr) {
    LogError("MEMORY_ALLOCATION_FAILURE\n");
    return ZORREL_NO_MEMORY;
  }
  zorrel::xml_tables::DocumentPtr document = zorrel::xml_tables::ParseFile(path);
  if (document == nullptr) {
    LogError("Could not parse file %s\n", path != nullptr ? path : "(null)");
    free(doNodeVect);
    return FALSE;
  }
  xmlNode *root = xmlDocGetRootElement(document.get());
  // The root element itself is not added, only its descendants.
  if (root != nullptr && root->children != nullptr) TraverseNodes(document.get(), root->children, doNodeVect);
  document.reset();
  // Both consumers read the same node list, index tables first; the nodes are freed only after
  // both have run.
  CreateIndexTable(doNodeVect);
  CreateAndAddPersonalityDefn(doNodeVect);
  for (VectorNode *link = doNodeVect->head; link != nullptr; link = link->next) {
    FreeDoNode(static_cast<doNode *>(link->element));
  }
  FreeVector(doNodeVect);
  free(doNodeVect);
  return TRUE;
}

ZStatus CreateAndAddPersonalityDefn(Vector *doNodeVect) {
  LogTrace("@@@@ Inside CreateAndAddPersonalityDefn @@@@\n");
  // The link moves on before the node is examined, so the inner loop starts with the node that
  // follows the PersonalityConfiguration.
  VectorNode *link = doNodeVect != nullptr ? doNodeVect->head : nullptr;
  while (link != nullptr) {
    const auto *node = static_cast<const doNode *>(link->element);
    link = link->next;
    if (!named(node->name, "PersonalityConfiguration")) continue;
    PersonalityPtr personality = new_personality(node);
    if (personality == nullptr) {
      LogError("MEMORY_ALLOCATION_FAILURE\n");
      return ZORREL_NO_MEMORY;
    }
    // The ConstituentTable nodes that directly follow belong to it; the
    // first node of another name ends the run and is looked at again.
    for (; link != nullptr && named(static_cast<const doNode *>(link->element)->name, "ConstituentTable");
         link = link->next) {
      ConstituentPtr constituent;
      const Reading reading =
          read_constituent(personality.get(), static_cast<const doNode *>(link->element), &constituent);
      if (reading == Reading::kNoMemory) {
        LogError("MEMORY_ALLOCATION_FAILURE\n");
        return ZORREL_NO_MEMORY;
      }
      if (reading == Reading::kSkipped) continue;
      // On failure the ConstituentPtr and PersonalityPtr free the unadded records. Personalities
      // added earlier stay in the global list.
      if (AddElementData(personality->constituentTableVect, constituent.get()) != TRUE) {
        LogError("Cannot Add constituent table %s into constituentTableVect.\n",
                 constituent->tableid != nullptr ? constituent->tableid : "(null)");
        return FALSE;
      }
      // The vector now holds the constituent, and free_personality releases it later.
      constituent.release();
    }
    // Personalities are appended in file order, which decides which duplicate find_personality
    // returns.
    if (AddElementData(gv_personalityDefnVect, personality.get()) != TRUE) {
      LogError("Cannot Add personality %s into gv_personalityDefnVect.\n",
               personality->personalityname != nullptr ? personality->personalityname : "(null)");
      return FALSE;
    }
    personality.release();
  }
  return TRUE;
}

PersonalityDefn *GetPersonalityDefn(const char *personalityName) {
  LogTrace("@@@@ Inside GetPersonalityDefn @@@@\n");
  if (personalityName == nullptr) {
    LogError("Cannot get personality.  Personality name is NULL\n");
    return nullptr;
  }
  PersonalityDefn *personality = find_personality(personalityName);
  if (personality == nullptr) LogError("Personality %s not found in gv_personalityDefnVect\n", personalityName);
  return personality;
}

// The array and every string in it are new allocations from calloc and strdup, which the caller
// frees. A personality without named constituents yields an array holding only the terminator.
char **GetConstituentTables(const char *personalityName) {
  LogTrace("@@@@ Inside GetConstituentTables @@@@\n");
  if (personalityName == nullptr) {
    LogError("Cannot get constituent tables list.  PersonalityName is NULL\n");
    return nullptr;
  }
  const PersonalityDefn *personality = GetPersonalityDefn(personalityName);
  if (personality == nullptr) {
    LogError("Cannot get constituent tables list.  PersonalityDefn is NULL\n");
    return nullptr;
  }
  if (personality->constituentTableVect == nullptr) {
    LogError("Cannot get constituent tables list.  ConstituentTableVect is NULL\n");
    return nullptr;
  }
  char **array = nullptr;
  try {
    // The pointers in texts stay valid only while names lives; text_array copies them before names
    // goes out of scope.
    const std::vector<std::string> names = constituent_names(personality);
    std::vector<const char *> texts;
    for (const std::string &name : names) texts.push_back(name.c_str());
    array = text_array(texts);
  } catch (const std::bad_alloc &) {
    array = nullptr;
  }
  if (array == nullptr) LogError("MEMORY_ALLOCATION_FAILURE\n");
  return array;
}

// Personalities without a dominant table are left out of the array.
char **GetDominantTables(void) {
  return personality_texts([](const PersonalityDefn *p) { return p->dominanttableid; });
}

char **GetPersonalityNames(void) {
  return personality_texts([](const PersonalityDefn *p) { return p->personalityname; });
}

// The match is exact and case-sensitive, unlike the comparison of tableid with the dominant table
// in read_constituent.
ZStatus IsDominantTable(const char *tableName) {
  if (tableName == nullptr || gv_personalityDefnVect == nullptr) return FALSE;
  for (VectorNode *link = gv_personalityDefnVect->head; link != nullptr; link = link->next) {
    const auto *personality = static_cast<const PersonalityDefn *>(link->element);
    if (personality->dominanttableid != nullptr && strcmp(personality->dominanttableid, tableName) == 0) return TRUE;
  }
  return FALSE;
}

}  // extern "C"
