/*
 * Writes the script to FOLDER/script.sql, runs isql-fb quietly on that file through a shell pipe
 * with stderr joined to stdout, and reads the whole output in 4096-byte chunks.
 */
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "tests/db/isql.h"

namespace qvtest {

std::optional<std::string> run_isql(const std::string &folder, const std::string &script,
                                    const std::string &database) {
  const std::string path = folder + "/script.sql";
  std::ofstream(path, std::ios::binary) << script;
  const std::string command = "isql-fb -q -i " + path + (database.empty() ? "" : " " + database) + " 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char chunk[4096];
  size_t read = 0;
  while ((read = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, read);
  const int status = pclose(pipe);
  // Null when the pipe cannot be closed or the shell exits with 127, which it uses for a command
  // it cannot find; any other exit status still returns the output.
  if (status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == 127)) return std::nullopt;
  return output;
}

}  // namespace qvtest
