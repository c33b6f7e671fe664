// isql-fb, Firebird's command-line tool, which runs the dialect suite's
// statements on an embedded Firebird database.
#pragma once

#include <optional>
#include <string>

namespace qvtest {

// Runs a script (written to FOLDER/script.sql) with isql-fb, on DATABASE when
// given; its output, or null when isql-fb cannot be run.
std::optional<std::string> run_isql(const std::string &folder, const std::string &script,
                                    const std::string &database = std::string());

}  // namespace qvtest
