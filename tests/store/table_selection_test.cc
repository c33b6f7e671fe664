// Criteria selections agree with SQL: a table of random rows is built both
// in the table store and in an in-memory SQLite database, and generated
// criteria must select exactly the rows their SQL translation selects:
// without indexes, with an index on every column, and after updates and
// deletes have moved and removed indexed rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/store/table_fixture.h"

namespace {

using namespace tabletest;

// Both stores get this many rows, and ID runs from 0 to kRows - 1 in insertion order, so table
// order is ID order; expect_same_rows relies on this when it compares with SQL ordered by ID.
constexpr int32_t kRows = 100000;
// Criteria per pass; it also sets the upper bound checked after the first pass (every criteria
// selecting every row).
constexpr int kCriteria = 50;

// The kind decides how a cell is drawn, stored, bound to SQLite and written as a literal.
enum class Kind { kSigned, kUnsigned, kFloat, kText };

// One description per column serves both stores: the name used in criteria and SQL, the store's
// dictionary type, the kind, and the range cells are drawn from.
struct ColumnInfo {
  const char *name;
  const char *dictionary_type;
  Kind kind;
  // For text columns high is the longest word and low is unused; SCORE's -400..400 quarters are
  // -100.00..100.00.
  int64_t low;   // value range of integers, quarter steps of floats
  int64_t high;
};

// Positions matter: ID must come first because selections read values[0] as the ID, and
// update_rows takes NAME and AGE as kColumns[7] and kColumns[1].
const ColumnInfo kColumns[] = {
    {"ID", "NOR_SQL_INT", Kind::kSigned, 0, kRows - 1},
    {"AGE", "NOR_SQL_TINYINT", Kind::kSigned, -128, 127},
    {"LEVEL", "NOR_SQL_UNSIGNED_TINYINT", Kind::kUnsigned, 0, 255},
    {"COUNT", "NOR_SQL_SMALLINT", Kind::kSigned, -32768, 32767},
    {"WIDTH", "NOR_SQL_UNSIGNED_SMALLINT", Kind::kUnsigned, 0, 65535},
    {"SIZE", "NOR_SQL_UNSIGNED_INT", Kind::kUnsigned, 0, 4294967295LL},
    {"SCORE", "NOR_SQL_FLOAT", Kind::kFloat, -400, 400},
    {"NAME", "NOR_SQL_CHAR", Kind::kText, 0, 3},
    {"NOTE", "NOR_SQL_TEXT", Kind::kText, 0, 6},
};
constexpr int kColumnCount = sizeof kColumns / sizeof kColumns[0];

// A cell: an integer, a float in quarters, a text, or NULL.
struct Cell {
  bool is_null = false;
  // An integer as is, or a float as a count of quarters, so 49 means 12.25.
  int64_t number = 0;
  std::string text;
};

// splitmix64: cheap enough for a million draws in an unoptimised build.
class Generator {
 public:
  // A fixed seed gives the same sequence on every run, so a failing criteria reproduces.
  explicit Generator(uint64_t seed) : state_(seed) {}

  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Both ends are inclusive, so between(0, 5) yields one of six values; high must not be below
  // low.
  int64_t between(int64_t low, int64_t high) {
    return low + static_cast<int64_t>(next() % static_cast<uint64_t>(high - low + 1));
  }
  // True when the draw from 1..100 is at most percent, so chance(35) holds about 35% of the time.
  bool chance(int percent) { return between(1, 100) <= percent; }

  // Length is drawn from 0..max_length, so empty words occur; the letters hold no quote, which
  // keeps text literals free of escaping.
  std::string word(int64_t max_length) {
    static const char kLetters[] = "abAB z";
    std::string text;
    const int64_t length = between(0, max_length);
    // sizeof kLetters counts the terminating NUL, so subtracting 2 limits indexes to the six
    // letters.
    for (int64_t i = 0; i < length; ++i) text += kLetters[between(0, sizeof kLetters - 2)];
    return text;
  }

  // Every non-ID cell draws its NULL chance and its value even when it ends up NULL, so the
  // sequence advances the same way in either case.
  Cell cell(const ColumnInfo &column, int32_t row) {
    Cell cell;
    if (column.kind == Kind::kText) {
      cell.is_null = chance(5);
      cell.text = word(column.high);
      return cell;
    }
    // ID is the row number: never NULL and unique, which makes "ID = n" pick exactly one row.
    if (std::string(column.name) == "ID") {
      cell.number = row;
      return cell;
    }
    cell.is_null = chance(5);
    cell.number = between(column.low, column.high);
    return cell;
  }

 private:
  uint64_t state_;
};

// Worked example: 49 quarters gives 49 / 4 = 12 and (49 % 4) * 25 = 25, so "12.25"; comparison
// passes only non-negative quarters.
std::string float_literal(int64_t quarters) {
  // Quarters are exact in binary; written with two decimals ("12.25").
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(quarters / 4),
                static_cast<long long>((quarters % 4) * 25));
  return text;
}

// One criteria in the store's language and in SQL.
struct Criteria {
  // text is the criteria in the store's language, and sql is an equivalent WHERE expression for
  // SQLite.
  std::string text;
  std::string sql;
};

// A column's value in one row of the SQLite table, for literals that occur.
Cell sample_cell(sqlite3 *db, const ColumnInfo &column, int64_t id) {
  Cell cell;
  sqlite3_stmt *statement = nullptr;
  const std::string sql = std::string("SELECT ") + column.name + " FROM t WHERE ID = ?";
  // A failed prepare reports NULL, which makes the caller draw a random literal instead.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    cell.is_null = true;
    return cell;
  }
  sqlite3_bind_int64(statement, 1, id);
  // A missing ID, as after the deletions, or a NULL value also reports NULL.
  if (sqlite3_step(statement) != SQLITE_ROW || sqlite3_column_type(statement, 0) == SQLITE_NULL) {
    cell.is_null = true;
  } else if (column.kind == Kind::kText) {
    cell.text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
  } else if (column.kind == Kind::kFloat) {
    // SQLite returns the double; times 4 gives back the quarters exactly, since every stored float
    // is a multiple of 0.25.
    cell.number = static_cast<int64_t>(sqlite3_column_double(statement, 0) * 4);
  } else {
    cell.number = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  return cell;
}

// Builds random criteria trees, keeping the store text and the SQL in step; it draws from the
// shared generator and samples literals from the SQLite table.
class CriteriaMaker {
 public:
  CriteriaMaker(Generator &generator, sqlite3 *db) : g_(generator), db_(db) {}

  // At depth 0, or 35% of the time, a single comparison is returned; otherwise two subtrees one
  // level shallower are joined, so depth 3 gives at most eight comparisons.
  Criteria make(int depth) {
    if (depth == 0 || g_.chance(35)) return comparison();
    Criteria left = make(depth - 1);
    Criteria right = make(depth - 1);
    const bool is_and = g_.chance(50);
    // A lone comparison's SQL can never contain " AND " or " OR ", because words are built only
    // from a, b, A, B, z and space, so these checks find only joined operands.
    const bool left_joined = left.sql.find(" AND ") != std::string::npos || left.sql.find(" OR ") != std::string::npos;
    const bool right_joined = right.sql.find(" AND ") != std::string::npos || right.sql.find(" OR ") != std::string::npos;
    Criteria joined;
    // and/or group to the right with equal precedence, so a joined left
    // operand needs parentheses and a joined right one does not.
    joined.text = (left_joined ? "(" + left.text + ")" : left.text) + (is_and ? " and " : " or ") +
                  (right_joined && g_.chance(50) ? "(" + right.text + ")" : right.text);
    // The SQL is fully parenthesised, so SQLite's higher precedence for AND cannot regroup what
    // the store reads as right-grouped.
    joined.sql = "(" + left.sql + (is_and ? " AND " : " OR ") + right.sql + ")";
    return joined;
  }

 private:
  Criteria comparison() {
    // Every operator is used unchanged in both languages.
    static const char *kOperators[] = {"<", ">", "<=", ">=", "=", "!="};
    const char *op = kOperators[g_.between(0, 5)];
    if (g_.chance(3)) return {std::string("NOSUCH ") + op + " 1", "(0=1)"};  // unknown columns never match
    const ColumnInfo &column = kColumns[g_.between(0, kColumnCount - 1)];
    std::string literal;
    std::string sql_literal;
    // Half of the literals are values that occur in the table.
    const Cell sample = sample_cell(db_, column, g_.between(0, kRows - 1));
    // A sample is drawn on every call, but it is used only half the time and only when it is not
    // NULL.
    const bool occurring = g_.chance(50) && !sample.is_null;
    switch (column.kind) {
      case Kind::kSigned:
      case Kind::kUnsigned: {
        // Literals have no sign.
        int64_t number = occurring ? sample.number : g_.between(0, column.high);
        // Negative samples become their magnitude, for example an AGE of -100 becomes 100.
        if (number < 0) number = -number;
        // The magnitude of AGE's -128 is 128, above the high of 127, so it is clamped to 127.
        if (number > column.high) number = column.high;
        literal = sql_literal = std::to_string(number);
        break;
      }
      case Kind::kFloat: {
        // Random float literals span 0..400 quarters, that is 0.00 to 100.00.
        int64_t quarters = occurring ? sample.number : g_.between(0, column.high);
        if (quarters < 0) quarters = -quarters;
        literal = sql_literal = float_literal(quarters);
        break;
      }
      case Kind::kText: {
        const std::string text = occurring ? sample.text : g_.word(column.high);
        literal = sql_literal = "'" + text + "'";
        break;
      }
    }
    std::string name = column.name;
    // Only the first letter is lowered, so "AGE" becomes "aGE"; the SQL keeps the name from
    // kColumns.
    if (g_.chance(20)) name[0] = static_cast<char>(name[0] - 'A' + 'a');  // column names ignore case
    if (g_.chance(15)) {
      // Literal first: "5 < AGE" reads as "AGE > 5" in both languages.
      return {literal + " " + op + " " + name, "(" + sql_literal + " " + op + " " + column.name + ")"};
    }
    return {name + " " + op + " " + literal, "(" + std::string(column.name) + " " + op + " " + sql_literal + ")"};
  }

  Generator &g_;
  sqlite3 *db_;
};

// Deleters let unique_ptr close the database and finalize statements when a fatal assertion
// returns early.
struct SqliteCloser {
  void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, SqliteCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Statement prepare(sqlite3 *db, const std::string &sql) {
  sqlite3_stmt *statement = nullptr;
  // A failed prepare is a non-fatal failure that prints the SQL and SQLite's message.
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
  return Statement(statement);
}

Value store_value(const ColumnInfo &column, const Cell &cell) {
  // NULL is handled before the kind, so it applies to every column.
  if (cell.is_null) return null_value();
  switch (column.kind) {
    case Kind::kText:
      return text_value(cell.text);
    case Kind::kFloat:
      // Quarters become the float value: 49 gives 12.25f.
      return float_value(static_cast<float>(cell.number) / 4);
    default:
      break;
  }
  const std::string type = column.dictionary_type;
  // The value is cut to 32 bits and its first 1, 2 or 4 bytes are given, so AGE -3 (0xFFFFFFFD)
  // passes the single byte at the start of number.
  const auto number = static_cast<uint32_t>(cell.number);
  if (type == "NOR_SQL_TINYINT" || type == "NOR_SQL_UNSIGNED_TINYINT") return bytes_value(&number, 1);
  if (type == "NOR_SQL_SMALLINT" || type == "NOR_SQL_UNSIGNED_SMALLINT") return bytes_value(&number, 2);
  return bytes_value(&number, 4);
}

class SelectionTest : public TableTest {};

// The rows of Random, in table order, that the criteria select, and those
// SQLite selects (ordered by ID, which is the table order).
void expect_same_rows(sqlite3 *db, const Criteria &criteria, const char *pass, size_t *total_selected) {
  std::vector<int32_t> expected;
  Statement query = prepare(db, "SELECT ID FROM t WHERE " + criteria.sql + " ORDER BY ID");
  while (sqlite3_step(query.get()) == SQLITE_ROW) expected.push_back(sqlite3_column_int(query.get(), 0));

  // A null result fails here and leaves only this helper, so the remaining criteria still run.
  ResultData *result = SelectRows("Random", criteria.text.c_str());
  ASSERT_NE(result, nullptr) << criteria.text;
  std::vector<int32_t> selected;
  // The result is a linked list in selection order; values[0] is the ID column.
  for (const ResultLink *link = result->firstLink; link != nullptr; link = link->next) {
    selected.push_back(int_of(link->row->values[0]));
  }
  // The count the store reports must match the list it links.
  EXPECT_EQ(result->rowCount, static_cast<int32_t>(selected.size()));
  FreeResultData(result);
  // The vectors are compared in order, so the store must return the right rows in table order, not
  // merely the right set.
  EXPECT_EQ(selected, expected) << pass << ": " << criteria.text << "\n" << criteria.sql;
  *total_selected += selected.size();
}

// Gives 2,000 random rows a new NAME and AGE (NULL now and then), in both
// stores.
void update_rows(sqlite3 *db, Generator &generator) {
  // One prepared UPDATE is reset and rebound for each row.
  Statement update = prepare(db, "UPDATE t SET NAME = ?, AGE = ? WHERE ID = ?");
  for (int i = 0; i < 2000; ++i) {
    // An ID may be drawn more than once; the later change wins in both stores alike.
    const auto id = static_cast<int32_t>(generator.between(0, kRows - 1));
    const Cell name = generator.cell(kColumns[7], id);
    const Cell age = generator.cell(kColumns[1], id);
    const std::string criteria = "ID = " + std::to_string(id);
    // Locates the row in the store through an ID criteria; this runs before any deletion, so every
    // drawn ID exists.
    ResultData *row = SelectRows("Random", criteria.c_str());
    ASSERT_NE(GotoNextRowObject(row), nullptr) << id;
    // AGE values lie in -128..127, so one signed byte holds them, and that same byte value is
    // bound to SQLite.
    const auto years = static_cast<int8_t>(age.number);
    ASSERT_EQ(UpdateRowObject("Random", row->cursor->row, "NAME", name.is_null ? nullptr : name.text.c_str(),
                              static_cast<int32_t>(name.text.size())),
              TRUE);
    ASSERT_EQ(UpdateRowObject("Random", row->cursor->row, "AGE", age.is_null ? nullptr : &years, 1), TRUE);
    FreeResultData(row);
    sqlite3_reset(update.get());
    if (name.is_null) {
      sqlite3_bind_null(update.get(), 1);
    } else {
      sqlite3_bind_text(update.get(), 1, name.text.c_str(), -1, SQLITE_TRANSIENT);
    }
    if (age.is_null) {
      sqlite3_bind_null(update.get(), 2);
    } else {
      sqlite3_bind_int64(update.get(), 2, years);
    }
    sqlite3_bind_int64(update.get(), 3, id);
    ASSERT_EQ(sqlite3_step(update.get()), SQLITE_DONE);
  }
}

TEST_F(SelectionTest, GeneratedCriteriaSelectWhatSqlSelects) {
  // No key: the first pass runs without any index.
  define_table("Random", {{kColumns[0].name, kColumns[0].dictionary_type},
                          {kColumns[1].name, kColumns[1].dictionary_type},
                          {kColumns[2].name, kColumns[2].dictionary_type},
                          {kColumns[3].name, kColumns[3].dictionary_type},
                          {kColumns[4].name, kColumns[4].dictionary_type},
                          {kColumns[5].name, kColumns[5].dictionary_type},
                          {kColumns[6].name, kColumns[6].dictionary_type},
                          {kColumns[7].name, kColumns[7].dictionary_type, nullptr, nullptr, 20},
                          {kColumns[8].name, kColumns[8].dictionary_type}});
  ASSERT_EQ(CreateTable("Random"), TRUE);

  sqlite3 *raw = nullptr;
  // An in-memory database; the CREATE below mirrors the store's columns and opens a transaction,
  // so all inserts commit once at COMMIT.
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  Database db(raw);
  ASSERT_EQ(sqlite3_exec(db.get(),
                         "CREATE TABLE t(ID INTEGER PRIMARY KEY, AGE INTEGER, LEVEL INTEGER, COUNT INTEGER, WIDTH INTEGER,"
                         " SIZE INTEGER, SCORE REAL, NAME TEXT, NOTE TEXT); BEGIN",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  Statement insert = prepare(db.get(), "INSERT INTO t VALUES (?,?,?,?,?,?,?,?,?)");

  Generator generator(20240229);
  for (int32_t row = 0; row < kRows; ++row) {
    // Zeroed arrays, one value pointer and one size per column, filled from store_value for this
    // row.
    auto **values = static_cast<void **>(std::calloc(kColumnCount, sizeof(void *)));
    auto *sizes = static_cast<int32_t *>(std::calloc(kColumnCount, sizeof(int32_t)));
    sqlite3_reset(insert.get());
    for (int c = 0; c < kColumnCount; ++c) {
      const ColumnInfo &column = kColumns[c];
      const Cell cell = generator.cell(column, row);
      const Value value = store_value(column, cell);
      values[c] = value.bytes;
      sizes[c] = value.size;
      if (cell.is_null) {
        sqlite3_bind_null(insert.get(), c + 1);
      } else if (column.kind == Kind::kText) {
        sqlite3_bind_text(insert.get(), c + 1, cell.text.c_str(), -1, SQLITE_TRANSIENT);
      } else if (column.kind == Kind::kFloat) {
        // The float-rounded value is bound, so SQLite holds the same number the store does.
        sqlite3_bind_double(insert.get(), c + 1, static_cast<double>(static_cast<float>(cell.number) / 4));
      } else {
        sqlite3_bind_int64(insert.get(), c + 1, cell.number);
      }
    }
    ASSERT_EQ(sqlite3_step(insert.get()), SQLITE_DONE);
    ASSERT_EQ(AddNewRow("Random", CreateNewRowObject(values, sizes)), TRUE);
  }
  ASSERT_EQ(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);

  // The maker continues the generator's sequence after all the row draws.
  CriteriaMaker maker(generator, db.get());
  std::vector<Criteria> criteria;
  // Depths are drawn from 0..3.
  for (int i = 0; i < kCriteria; ++i) criteria.push_back(maker.make(static_cast<int>(generator.between(0, 3))));
  size_t total_selected = 0;
  for (const Criteria &c : criteria) expect_same_rows(db.get(), c, "no index", &total_selected);
  // The criteria are neither all empty nor all full.
  EXPECT_GT(total_selected, 0u);
  EXPECT_LT(total_selected, static_cast<size_t>(kCriteria) * kRows);

  // Every integer and text column indexed; floats have no index.
  for (const ColumnInfo &column : kColumns) {
    // SCORE is the only float column, so it is the only one expected to be refused.
    EXPECT_EQ(IndexTableColumn("Random", column.name), column.kind == Kind::kFloat ? FALSE : TRUE) << column.name;
  }
  // The same criteria must now give the same rows through the indexes; total_selected keeps adding
  // up.
  for (const Criteria &c : criteria) expect_same_rows(db.get(), c, "indexed", &total_selected);

  // Rows moved between indexed values, and rows removed.
  update_rows(db.get(), generator);
  // The same deletion is expressed in both languages and applied to both stores.
  ASSERT_EQ(DeleteRowObjectByCriteria("Random", "ID < 3000 or NAME = 'a'"), TRUE);
  ASSERT_EQ(sqlite3_exec(db.get(), "DELETE FROM t WHERE ID < 3000 OR NAME = 'a'", nullptr, nullptr, nullptr), SQLITE_OK);
  for (const Criteria &c : criteria) expect_same_rows(db.get(), c, "indexed, changed", &total_selected);
  // Fresh criteria sample literals from the changed table; IDs deleted from it sample NULL and
  // fall back to random literals.
  for (int i = 0; i < kCriteria; ++i) {
    expect_same_rows(db.get(), maker.make(static_cast<int>(generator.between(0, 3))), "indexed, changed",
                     &total_selected);
  }
}

}  // namespace
