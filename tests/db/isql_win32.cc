// The Windows test programs run the dialect suite on SQLite only: there is no
// isql-fb for them.
#include "tests/db/isql.h"

namespace qvtest {

std::optional<std::string> run_isql(const std::string &, const std::string &, const std::string &) {
  return std::nullopt;
}

}  // namespace qvtest
