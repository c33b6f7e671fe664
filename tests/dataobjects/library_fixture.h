// A library root for one test: "<root>/data" holding the load and save
// fixture dictionary and default data, connparams.txt and dsn_table_map.txt
// for the SQLite data source of the test configuration (emptied first), and
// the log captured at a chosen level.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "zorrel/db/library_init.h"
#include "tests/store/log_capture.h"
#include "tests/support/odbc_config.h"
#include "tests/support/temp_dir.h"

namespace qvtest {

class LibraryFolder {
 public:
  explicit LibraryFolder(int logLevel = 4) : log_(logLevel), level_(logLevel) {
    odbc_config();
    std::filesystem::remove(odbc_config().path("main.db"));
    std::filesystem::create_directories(data());
    for (const char *name : {"datadictionary.txt", "tables.xml", "defaults.xml", "defaultdata.txt"}) {
      std::filesystem::copy_file(fixture(std::string("loadsave/") + name), data() + "/" + name);
    }
    write("connparams.txt", "F 1 mydsn NULL NULL x main ODBC SQLITE NO\n");
    write("dsn_table_map.txt", "SeqGenState main\nOwner main\nItem main\nTwin main\nExtra main\n");
  }

  // InitZorrel borrows the root text: it lives as long as the folder.
  const std::string &root() const { return rootText_; }
  std::string data() const { return root_ / "data"; }
  void write(const std::string &name, const std::string &text) const {
    std::ofstream(data() + "/" + name, std::ios::binary) << text;
  }
  void remove(const std::string &name) const { std::filesystem::remove(data() + "/" + name); }
  const LogCapture &log() const { return log_; }

  // InitZorrel on this root; the log keeps the test's level (the start puts
  // an open log back to its default level).
  ZStatus init() const {
    const ZStatus result = InitZorrel(rootText_.c_str());
    SetLogLevel(level_);
    return result;
  }

  // DeInitZorrel, then InitZorrel with the log still captured.
  ZStatus restart() {
    DeInitZorrel();
    log_.reattach();
    return init();
  }

 private:
  LogCapture log_;
  int level_;
  TempDir root_;
  std::string rootText_ = root_.str();
};

}  // namespace qvtest
