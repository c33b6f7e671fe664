// Writing the rows of XML table documents to the database: the default data
// of a new database, and single documents.
#include <libxml/tree.h>
#include <strings.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "dataobjects/list_files.h"
#include "zorrel/dataobjects/table_save.h"
#include "zorrel/runtime/log.h"
#include "store/xml_table_internal.h"
#include "zorrel/store/xml_table_reader.h"

namespace {

// Once this many distinct table names have gathered they are saved and the list is emptied; a root
// with 120 distinct element names is saved as 50, 50, then the last 20 after the loop.
constexpr size_t kSaveBatch = 50;

// Saves each gathered table in the order its element first appeared, then empties the list so the
// caller can keep filling it.
void save_batch(std::vector<std::string> &batch) {
  for (const std::string &name : batch) SaveTable(name.c_str());
  batch.clear();
}

// The match ignores case, so elements named "Users" and "users" in the same batch count as one
// table.
bool in_batch(const std::vector<std::string> &batch, const char *name) {
  for (const std::string &known : batch) {
    if (strcasecmp(known.c_str(), name) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" {

ZStatus SaveDataInXML(const char *path) {
  LogTrace("@@@@@ Inside SaveDataInXML @@@@@\n");
  if (path == nullptr) return FALSE;
  // The table data is built from the file first; the parse below only collects the names of the
  // root's child elements, which are then handed to SaveTable.
  if (ConstructTableDataFromXMLFile(path) != TRUE) {
    LogError("Cannot create DO from %s.\n", path);
    return FALSE;
  }
  zorrel::xml_tables::DocumentPtr document = zorrel::xml_tables::ParseFile(path);
  xmlNode *root = document ? xmlDocGetRootElement(document.get()) : nullptr;
  if (root == nullptr) {
    LogError("Error: could not parse file : %s\n", path);
    return FALSE;
  }
  std::vector<std::string> batch;
  // Only element children of the root count; text and comment nodes between them are passed over.
  for (xmlNode *child = root->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    const char *name = reinterpret_cast<const char *>(child->name);
    if (in_batch(batch, name)) continue;
    batch.emplace_back(name);
    if (batch.size() == kSaveBatch) save_batch(batch);
  }
  // Saves whatever is left after the last full batch, which may be nothing.
  save_batch(batch);
  return TRUE;
}

ZStatus SaveDefaultData(void) {
  LogTrace("\t@@@@@ Inside SaveDefaultData @@@@@\n");
  zorrel::lists::OpenedList list = zorrel::lists::open_list("defaultdata.txt", true);
  if (!list.file) {
    LogError("No default data to be prepopulated.\n");
    // A missing list is not a failure: there is simply no default data.
    return TRUE;
  }
  ZStatus result = TRUE;
  std::string word;
  // The list is split on whitespace, and each word is a file name inside the list's folder, so
  // "a.xml b.xml" saves folder + "a.xml", then folder + "b.xml". The pass that reads EOF still
  // saves a last word that has no trailing space.
  for (int c = fgetc(list.file.get());; c = fgetc(list.file.get())) {
    if (c != EOF && !isspace(c)) {
      word += static_cast<char>(c);
      continue;
    }
    if (!word.empty()) {
      // A failing document makes the result FALSE, but the remaining files are still saved.
      if (SaveDataInXML((list.folder + word).c_str()) != TRUE) result = FALSE;
      word.clear();
    }
    if (c == EOF) break;
  }
  return result;
}

}  // extern "C"
