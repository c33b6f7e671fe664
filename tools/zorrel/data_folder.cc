/*
 * Finds the data folder under a library root, reads list files as numbered lines or words, loads
 * the dictionary files named by datadictionary.txt without a database, and starts and stops the
 * library. Each dictionary file's tables are found by comparing the dictionary's table list before
 * and after that file is loaded. LibrarySession changes the process's working directory, so paths
 * given on the command line must go through absolute_path before a session is built. loaded_table
 * only works while a session is running.
 */
#include "tools/zorrel/data_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/zorrel/tool_error.h"
#include "zorrel/dataobjects/table_load.h"
#include "zorrel/db/library_init.h"
#include "zorrel/runtime/log.h"

namespace zorrel_tool {
namespace {

// stat follows symbolic links, so a link to a folder counts as a folder.
bool is_folder(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Binary mode keeps a '\r' at the end of each line, so that read_lines, not the stream, decides
// how it is dropped.
std::ifstream open_list(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) throw ToolError(path + ": cannot be read: " + std::strerror(errno));
  return in;
}

}  // namespace

// The root is joined to "/data" as given, without normalising it; a root of "lib/" gives
// "lib//data", which still names the same folder.
DataFolder::DataFolder(const std::string &root) : root_(root), data_(root + "/data") {
  if (!is_folder(data_)) throw UsageError(root + ": not a library root (it has no data folder)");
}

// Empty lines are kept, so each number matches the file's own line, and a CRLF file reads the same
// as an LF file. A last line with no line break is still read.
std::vector<ListLine> read_lines(const std::string &path) {
  std::ifstream in = open_list(path);
  std::vector<ListLine> lines;
  std::string text;
  for (long number = 1; std::getline(in, text); ++number) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    lines.push_back({number, text});
  }
  return lines;
}

std::vector<ListWord> read_words(const std::string &path) {
  std::vector<ListWord> words;
  for (const ListLine &line : read_lines(path)) {
    std::istringstream in(line.text);
    std::string word;
    while (in >> word) words.push_back({line.number, word});
  }
  return words;
}

// Only regular files count: a folder or a missing path gives false.
bool file_exists(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<TableDefn *> dictionary_tables() {
  std::vector<TableDefn *> tables;
  for (VectorNode *link = GetTableDefnList()->head; link != nullptr; link = link->next) {
    tables.push_back(static_cast<TableDefn *>(link->element));
  }
  return tables;
}

// A file that cannot be read is kept with readable false and no tables. A missing
// datadictionary.txt throws from read_words.
std::vector<DictionaryFile> load_dictionary(const DataFolder &folder) {
  InitDataDictionary();
  std::vector<DictionaryFile> files;
  for (const ListWord &entry : read_words(folder.path("datadictionary.txt"))) {
    DictionaryFile file;
    file.entry = entry;
    file.path = folder.path(entry.word);
    file.readable = file_exists(file.path) && access(file.path.c_str(), R_OK) == 0;
    const size_t before = dictionary_tables().size();
    if (file.readable) LoadDataDictFromXMLFile(file.path.c_str());
    const std::vector<TableDefn *> all = dictionary_tables();
    // This relies on each load appending its tables to the end of the list: with 3 tables before
    // and 5 after, this file gets the 4th and 5th.
    file.tables.assign(all.begin() + static_cast<long>(before), all.end());
    files.push_back(std::move(file));
  }
  return files;
}

// mkdir makes only the last folder, with its mode reduced by the umask, and fails when ROOT itself
// is missing.
std::string log_path(const CommonOptions &common, const DataFolder &folder) {
  if (!common.log.empty()) return common.log;
  const std::string logs = folder.root() + "/logs";
  if (!is_folder(logs) && mkdir(logs.c_str(), 0777) != 0) {
    throw ToolError(logs + ": cannot be made (" + std::strerror(errno) + "); name a log with --log");
  }
  return logs + "/zorrel.log";
}

// A table that is already loaded is returned as it is; otherwise it is loaded only when the
// dictionary defines it and LoadTable returns TRUE.
TableData &loaded_table(const std::string &name) {
  TableData *table = GetTableDataByName(name.c_str());
  if (table == nullptr && GetTableDefn(name.c_str()) != nullptr && LoadTable(name.c_str()) == TRUE) {
    table = GetTableDataByName(name.c_str());
  }
  if (table == nullptr) {
    throw ToolError(name + (GetTableDefn(name.c_str()) == nullptr
                                ? ": no such table in the data dictionary"
                                : ": the table could not be loaded from its database (see the log)"));
  }
  // Views and entries without a definition are refused, because callers need a table's column
  // definitions.
  if (table->kind != TABLE_KIND_TABLE || table->tableDefn == nullptr) {
    throw ToolError(name + ": a view, not a table");
  }
  return *table;
}

// An empty path is returned unchanged, and ".." parts are not resolved. getcwd with a null buffer
// allocates the string that free releases.
std::string absolute_path(const std::string &path) {
  if (path.empty() || path.front() == '/') return path;
  char *here = getcwd(nullptr, 0);
  if (here == nullptr) throw ToolError(path + ": the working directory cannot be read");
  std::string whole = std::string(here) + "/" + path;
  free(here);
  return whole;
}

// Both paths are made absolute before chdir, because both are relative to the caller's directory.
// For "/srv/logs/zorrel.log", the split below gives the folder "/srv/logs" and the name
// "zorrel.log".
LibrarySession::LibrarySession(const DataFolder &folder, const std::string &log_path) {
  // The library reads its data files relative to "../data" first; from
  // inside the data folder that is the folder itself.
  const std::string log = absolute_path(log_path);
  const std::string root = absolute_path(folder.root());
  if (chdir(folder.data().c_str()) != 0) {
    throw ToolError(folder.data() + ": cannot be entered: " + std::strerror(errno));
  }
  const size_t slash = log.find_last_of('/');
  const std::string directory = log.substr(0, slash);
  const std::string name = log.substr(slash + 1);
  if (SetLogParams(name.c_str(), directory.c_str(), 10000, nullptr, 3) != TRUE) {
    throw ToolError(log + ": the log cannot be set up");
  }
  // The destructor does not run when the constructor throws, so a failed start is shut down here.
  if (InitZorrel(root.c_str()) != TRUE) {
    DeInitZorrel();
    throw ToolError(folder.root() + ": the library did not start (its reasons are in " + log + ")");
  }
}

// The working directory stays in the data folder after the session ends.
LibrarySession::~LibrarySession() { DeInitZorrel(); }

}  // namespace zorrel_tool
