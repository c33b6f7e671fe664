// A library root as the tool sees it: the data folder under it, its list
// files read with their line numbers, the dictionary loaded from it without
// a database, and the library started on it.
#pragma once

#include <string>
#include <vector>

#include "tools/zorrel/commands.h"
#include "zorrel/store/data_dictionary.h"
#include "zorrel/store/table_model.h"

namespace zorrel_tool {

class DataFolder {
 public:
  // Throws UsageError when ROOT/data is not a folder.
  explicit DataFolder(const std::string &root);

  const std::string &root() const { return root_; }
  const std::string &data() const { return data_; }
  // The path of a file of the data folder.
  std::string path(const std::string &name) const { return data_ + "/" + name; }

 private:
  std::string root_;
  std::string data_;
};

// One line of a list file, numbered from 1, without its line break.
struct ListLine {
  long number = 0;
  std::string text;
};

// One white-space separated word of a list file with the line it is on.
struct ListWord {
  long line = 0;
  std::string word;
};

// The lines or the words of a text file. Throws ToolError naming the path
// when it cannot be read.
std::vector<ListLine> read_lines(const std::string &path);
std::vector<ListWord> read_words(const std::string &path);
bool file_exists(const std::string &path);

// A dictionary file named by datadictionary.txt, and the tables it added.
struct DictionaryFile {
  ListWord entry;  // its name and the list's line naming it
  std::string path;
  bool readable = false;
  std::vector<TableDefn *> tables;
};

// Loads every dictionary file the folder's datadictionary.txt names into
// the process's (emptied) dictionary, opening no connection. Throws
// ToolError when the list cannot be read.
std::vector<DictionaryFile> load_dictionary(const DataFolder &folder);

// The dictionary's table definitions in load order.
std::vector<TableDefn *> dictionary_tables();

// The library brought up on the folder for the life of the object: the data
// files are read from ROOT/data (the working directory becomes that folder,
// where the library's relative lookups find them too) and the log is written
// to log_path. Throws ToolError naming the log when the start fails.
class LibrarySession {
 public:
  LibrarySession(const DataFolder &folder, const std::string &log_path);
  ~LibrarySession();
  LibrarySession(const LibrarySession &) = delete;
  LibrarySession &operator=(const LibrarySession &) = delete;
};

// The log the library writes while the tool runs: --log, else
// ROOT/logs/zorrel.log (the folder is made when missing).
std::string log_path(const CommonOptions &common, const DataFolder &folder);

// The loaded table of that name; a dictionary table that loadtablelist.txt
// does not load is loaded now. Throws ToolError when there is none.
TableData &loaded_table(const std::string &name);

// An absolute form of a path given on the command line, so that it keeps
// naming the same file after the session changes the working directory.
std::string absolute_path(const std::string &path);

}  // namespace zorrel_tool
