// The criteria language: parsing into trees, resolving columns, evaluating
// rows, and the criteria lock.
#include "zorrel/store/criteria.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zorrel/store/column_value.h"
#include "store/criteria_parse.h"
#include "zorrel/store/data_dictionary.h"

namespace {

const char *operator_text(unsigned char code) {
  switch (code) {
    case CRITERIA_LT: return "<";
    case CRITERIA_GT: return ">";
    case CRITERIA_LE: return "<=";
    case CRITERIA_GE: return ">=";
    case CRITERIA_EQ: return "=";
    case CRITERIA_NE: return "!=";
    case CRITERIA_AND: return " and ";
    case CRITERIA_OR: return " or ";
    default: return "?";
  }
}

// The tree written back as text, and-/or-nodes in parentheses; also checks
// that every child names its node as parent.
std::string shape(const CriteriaNode *node) {
  if (node == nullptr) return "null";
  if (node->column != nullptr) {
    if (node->left != nullptr || node->right != nullptr) return "comparison with children";
    return std::string(node->column) + operator_text(node->operatorCode) + node->literal;
  }
  if (node->left == nullptr || node->right == nullptr) return "and/or without operands";
  if (node->left->parent != node || node->right->parent != node) return "wrong parent";
  return "(" + shape(node->left) + operator_text(node->operatorCode) + shape(node->right) + ")";
}

struct ParseCase {
  std::string text;
  std::string tree;   // expected shape; empty when the parse fails
  std::string error;  // the failure's reason
};

TEST(CriteriaParse, TextsParseIntoTreesOrFail) {
  const ParseCase cases[] = {
      {"PARAM_NAME='RESOURCE_ID'", "PARAM_NAME='RESOURCE_ID'", ""},
      {"a=1 and b=2", "(a=1 and b=2)", ""},
      {"a=1 AND b=2", "", "syntax error"},  // AND is an identifier
      {"a=1 and b=2 or c=3", "(a=1 and (b=2 or c=3))", ""},
      {"a=1 or b=2 and c=3", "(a=1 or (b=2 and c=3))", ""},
      {"(a=1 and b=2) or c=3", "((a=1 and b=2) or c=3)", ""},
      {"a=1 and (b=2 or c=3)", "(a=1 and (b=2 or c=3))", ""},
      {"((a<1))", "a<1", ""},
      {"", "", "syntax error"},
      {"a=", "", "syntax error"},
      {"a=b", "", "syntax error"},
      {"1=1", "", "syntax error"},
      {"a=1 and", "", "syntax error"},
      {"a=1)", "", "syntax error"},
      {"a<>1", "", "syntax error"},
      {"a==1", "", "syntax error"},
      {"a=>1", "", "syntax error"},
      {"a=-5", "", "invalid syntax"},
      {"a=.5", "", "invalid syntax"},
      {"a=5.", "", "invalid syntax"},
      {"a ! = 1", "", "invalid syntax"},
      {"a='x;y'", "", "invalid syntax"},
      {"a='caf\xc3\xa9'", "", "invalid syntax"},
      {"a='tab\there'", "", "invalid syntax"},
      {"_a=1", "", "invalid syntax"},
      {"a='it''s'", "", "syntax error"},  // two literals in a row
      {"a=5.25", "a=5.25", ""},
      {"a_1 >= 007", "a_1>=007", ""},
      {" \tNAME\t=  'two words, (and) <more>' ", "NAME='two words, (and) <more>'", ""},
      {"a=''", "a=''", ""},
      {"Or=1 or andy!=2", "(Or=1 or andy!=2)", ""},
      // Literal first: the operator is mirrored so the node reads column
      // operator literal.
      {"5<a", "a>5", ""},
      {"5>a", "a<5", ""},
      {"5<=a", "a>=5", ""},
      {"5>=a", "a<=5", ""},
      {"5=a", "a=5", ""},
      {"5!=a", "a!=5", ""},
      // Several lines: each must be complete, the last one is returned.
      {"a=1\nb=2", "b=2", ""},
      {"a=1\n", "", "syntax error"},
      {"a=1\n\nb=2", "", "syntax error"},
  };
  for (const ParseCase &c : cases) {
    std::string error;
    CriteriaNode *tree = zorrel::ParseCriteriaText(c.text.c_str(), &error);
    if (c.tree.empty()) {
      EXPECT_EQ(tree, nullptr) << c.text;
      EXPECT_EQ(error, c.error) << c.text;
    } else {
      EXPECT_EQ(shape(tree), c.tree) << c.text;
      if (tree != nullptr) {
        EXPECT_EQ(tree->parent, nullptr) << c.text;
      }
      EXPECT_EQ(error, "") << c.text;
    }
    FreeCriteriaTree(tree);

    // The C entry point gives the same tree or null.
    CriteriaNode *again = ParseCriteria(c.text.c_str());
    EXPECT_EQ(again == nullptr, c.tree.empty()) << c.text;
    FreeCriteriaTree(again);
  }
  EXPECT_EQ(ParseCriteria(nullptr), nullptr);
}

TEST(CriteriaParse, FailuresSayWhereTheyHappened) {
  struct Case {
    const char *text;
    const char *reason;
    int32_t offset;
  };
  const Case cases[] = {
      {"AGE >> 5", "syntax error", 5},          // the second '>'
      {"AGE > 5 and", "syntax error", 11},      // ended too early: the text's length
      {"AGE > 5 and NAME = 'x' )", "syntax error", 23},
      {"AGE > 5 and NAME # 'x'", "invalid syntax", 17},
      {"(AGE > 5", "syntax error", 8},
      {"", "syntax error", 0},
  };
  for (const Case &c : cases) {
    char reason[64] = "";
    int32_t offset = -1;
    CriteriaNode *tree = ParseCriteriaExplained(c.text, reason, sizeof reason, &offset);
    EXPECT_EQ(tree, nullptr) << c.text;
    EXPECT_STREQ(reason, c.reason) << c.text;
    EXPECT_EQ(offset, c.offset) << c.text;
    FreeCriteriaTree(tree);
  }
  // A short buffer is cut, still zero-ended; null outputs are allowed.
  char small[4];
  EXPECT_EQ(ParseCriteriaExplained("a >> 1", small, sizeof small, nullptr), nullptr);
  EXPECT_STREQ(small, "syn");
  EXPECT_EQ(ParseCriteriaExplained("a >> 1", nullptr, 0, nullptr), nullptr);
}

TEST(CriteriaParse, NewNodesStartUnresolved) {
  CriteriaNode *tree = ParseCriteria("a<1 or b>2");
  ASSERT_NE(tree, nullptr);
  for (const CriteriaNode *node : {tree, tree->left, tree->right}) {
    EXPECT_EQ(node->columnIndex, 0);
    EXPECT_EQ(node->dataType, 0);
    EXPECT_EQ(node->literalValue, nullptr);
  }
  EXPECT_EQ(tree->column, nullptr);
  EXPECT_EQ(tree->literal, nullptr);
  EXPECT_EQ(tree->operatorCode, CRITERIA_OR);
  FreeCriteriaTree(tree);
}

std::string nested(int depth) {
  return std::string(static_cast<size_t>(depth), '(') + "a=1" + std::string(static_cast<size_t>(depth), ')');
}

TEST(CriteriaParse, ParserStackIsCappedAtTenThousandEntries) {
  std::string error;
  CriteriaNode *tree = zorrel::ParseCriteriaText(nested(1000).c_str(), &error);
  EXPECT_EQ(shape(tree), "a=1");
  FreeCriteriaTree(tree);

  EXPECT_EQ(zorrel::ParseCriteriaText(nested(10000).c_str(), &error), nullptr);
  EXPECT_EQ(error, "yacc stack overflow");

  // and/or group to the right, so a long flat chain also needs the stack.
  std::string chain = "a=1";
  for (int i = 0; i < 6000; ++i) chain += " and a=1";
  EXPECT_EQ(zorrel::ParseCriteriaText(chain.c_str(), &error), nullptr);
  EXPECT_EQ(error, "yacc stack overflow");

  std::string shorter = "a=1";
  for (int i = 0; i < 2000; ++i) shorter += " or b=2";
  tree = ParseCriteria(shorter.c_str());
  ASSERT_NE(tree, nullptr);
  int depth = 0;
  for (const CriteriaNode *node = tree; node->right != nullptr; node = node->right) ++depth;
  EXPECT_EQ(depth, 2000);
  FreeCriteriaTree(tree);
}

TEST(CriteriaParse, TextOfAnyLengthParsesOrFailsCleanly) {
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "a=1 and b='" + std::to_string(i) + "'\n";
  lines += "last=1";
  CriteriaNode *tree = ParseCriteria(lines.c_str());
  EXPECT_EQ(shape(tree), "last=1");
  FreeCriteriaTree(tree);

  const std::string literal = "a='" + std::string(200000, 'x') + "'";
  tree = ParseCriteria(literal.c_str());
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(std::strlen(tree->literal), 200002u);
  FreeCriteriaTree(tree);

  std::string junk = literal + std::string(1000, '@');
  EXPECT_EQ(ParseCriteria(junk.c_str()), nullptr);
}

// A row of the evaluation table: one value per column, as stored.
class TestRow {
 public:
  // Adds a value made from text as the column type stores it.
  void add_converted(const char *text, int type) {
    int32_t size = static_cast<int32_t>(std::strlen(text));
    void *value = ConvertTextToValue(text, &size, type);
    ASSERT_NE(value, nullptr) << text;
    add(value, size, type);
  }
  // Adds raw bytes (size + 1 bytes allocated, zero-terminated).
  void add_bytes(const void *bytes, int32_t size) {
    auto *value = static_cast<char *>(std::malloc(static_cast<size_t>(size) + 1));
    std::memcpy(value, bytes, static_cast<size_t>(size));
    value[size] = '\0';
    add(value, size, NOR_SQL_NOT_SUPPORTED_TYPE);
  }
  void add_null() { add(nullptr, 0, NOR_SQL_NOT_SUPPORTED_TYPE); }

  const RowObject *row() const { return &row_; }

  ~TestRow() {
    for (size_t i = 0; i < values_.size(); ++i) FreeColumnValue(values_[i], sizes_[i], types_[i]);
  }

 private:
  void add(void *value, int32_t size, int type) {
    values_.push_back(value);
    sizes_.push_back(size);
    types_.push_back(type);
    row_.values = values_.data();
    row_.sizes = sizes_.data();
    row_.state = ROW_STATE_NEW;
  }
  std::vector<void *> values_;
  std::vector<int32_t> sizes_;
  std::vector<int> types_;
  RowObject row_{};
};

// A column layout of the given names and type names, as the dictionary
// holds it.
class TestColumns {
 public:
  void add(const char *name, const char *type) {
    ColumnDefn *column =
        CreateColumnDefn(name, type, nullptr, 0, 0, nullptr, nullptr, 0, 1, nullptr);
    ASSERT_NE(column, nullptr);
    ASSERT_EQ(AddElementData(&columns_, column), TRUE);
  }
  Vector *get() { return &columns_; }
  ~TestColumns() {
    for (VectorNode *link = columns_.head; link != nullptr; link = link->next) {
      FreeColumnDefn(static_cast<ColumnDefn *>(link->element));
    }
    FreeVector(&columns_);
  }

 private:
  Vector columns_{};
};

template <typename T>
void add_number(TestRow *row, T number) {
  row->add_bytes(&number, sizeof number);
}

// One column of each type, with integers at each width they are stored in.
class CriteriaEvaluation : public ::testing::Test {
 protected:
  void SetUp() override {
    columns_.add("TINY", "NOR_SQL_TINYINT");            // 1 byte -5
    row_.add_converted("-5", NOR_SQL_TINYINT);
    columns_.add("TINY4", "NOR_SQL_TINYINT");           // 4 bytes -5 (as the XML reader stores)
    add_number<int32_t>(&row_, -5);
    columns_.add("UTINY", "NOR_SQL_UNSIGNED_TINYINT");  // 1 byte 200
    row_.add_converted("200", NOR_SQL_UNSIGNED_TINYINT);
    columns_.add("SMALL", "NOR_SQL_SMALLINT");          // 2 bytes -300
    row_.add_converted("-300", NOR_SQL_SMALLINT);
    columns_.add("USMALL", "NOR_SQL_UNSIGNED_SMALLINT");  // 2 bytes 60000
    row_.add_converted("60000", NOR_SQL_UNSIGNED_SMALLINT);
    columns_.add("USMALL4", "NOR_SQL_UNSIGNED_SMALLINT");  // 4 bytes 60000
    add_number<int32_t>(&row_, 60000);
    columns_.add("INT", "NOR_SQL_INT");                 // 4 bytes -70000
    row_.add_converted("-70000", NOR_SQL_INT);
    columns_.add("UINT", "NOR_SQL_UNSIGNED_INT");       // 4 bytes 3000000000
    add_number<uint32_t>(&row_, 3000000000u);
    columns_.add("ZERO", "INTEGER");
    row_.add_converted("0", NOR_SQL_INT);
    columns_.add("FLT", "NOR_SQL_FLOAT");               // 4 bytes 2.5
    row_.add_converted("2.5", NOR_SQL_FLOAT);
    columns_.add("FLT8", "FLOAT");                      // 8 bytes 0.1 (as the XML reader stores)
    add_number<double>(&row_, 0.1);
    columns_.add("DBL", "NOR_SQL_DOUBLE");
    row_.add_converted("2.5", NOR_SQL_DOUBLE);
    columns_.add("NAME", "NOR_SQL_CHAR");
    row_.add_converted("RESOURCE_ID", NOR_SQL_CHAR);
    columns_.add("CODE", "CHAR");
    row_.add_converted("2", NOR_SQL_STANDARD_CHAR);
    columns_.add("MEMO", "TEXT");
    row_.add_converted("long text", NOR_SQL_TEXT);
    columns_.add("DAY", "DATE");
    row_.add_converted("2012-05-06", NOR_SQL_DATE);
    columns_.add("TM", "TIME");
    row_.add_converted("10:20:30", NOR_SQL_TIME);
    columns_.add("STAMP", "DATETIME");
    row_.add_converted("2012-05-06 10:20:30", NOR_SQL_DATETIME);
    columns_.add("FLAG", "BOOLEAN");
    row_.add_converted("TRUE", NOR_SQL_BOOLEAN);
    columns_.add("NONE", "VARCHAR");                    // type 0
    row_.add_converted("5", NOR_SQL_NOT_SUPPORTED_TYPE);
    columns_.add("MISSING", "NOR_SQL_INT");             // NULL value
    row_.add_null();
  }

  // Parses, resolves and evaluates criteria on the row; -1 when it does not
  // parse.
  int evaluate(const char *criteria) {
    CriteriaNode *tree = ParseCriteria(criteria);
    if (tree == nullptr) return -1;
    EXPECT_EQ(ResolveCriteriaColumns(columns_.get(), tree), TRUE);
    const ZStatus result = EvaluateCriteria(row_.row(), tree);
    FreeCriteriaTree(tree);
    return result;
  }

  TestColumns columns_;
  TestRow row_;
};

TEST_F(CriteriaEvaluation, ComparisonsFollowTheColumnType) {
  const struct {
    const char *criteria;
    int expected;
  } cases[] = {
      // signed integers widen with their sign from 1, 2 or 4 bytes
      {"TINY<0", 1}, {"TINY4<0", 1}, {"TINY4<=0", 1}, {"SMALL<0", 1}, {"INT<0", 1},
      {"INT>=70000", 0}, {"TINY!=0", 1}, {"SMALL>=0", 0},
      // unsigned integers widen without it
      {"UTINY>100", 1}, {"USMALL>59999", 1}, {"USMALL4=60000", 1}, {"UINT>5", 1},
      {"UINT=3000000000", 1}, {"UTINY<100", 0},
      // the literal is converted for the column: 456 is 200 in one byte
      {"UTINY=456", 1},
      // a quoted literal is no number: it converts to 0
      {"ZERO='x'", 1}, {"ZERO=0", 1}, {"ZERO>0", 0},
      // floating values compare at the width they were stored with
      {"FLT=2.5", 1}, {"FLT>2.4", 1}, {"FLT<2.5", 0}, {"FLT8=0.1", 1}, {"FLT8>0.09", 1},
      {"FLT8<0.1", 0},
      // texts: case-sensitive values, case-insensitive column names
      {"NAME='RESOURCE_ID'", 1}, {"name='RESOURCE_ID'", 1}, {"NAME='resource_id'", 0},
      {"NAME='RESOURCE_I'", 0}, {"NAME>'RESOURCE'", 1}, {"NAME<'S'", 1}, {"NAME>='RESOURCE_ID'", 1},
      {"NAME<='RESOURCE_ID'", 1}, {"NAME!='RESOURCE_ID'", 0}, {"MEMO='long text'", 1},
      // the first and last characters go even without apostrophes
      {"CODE=123", 1}, {"CODE='2'", 1},
      // the literal written first mirrors the operator
      {"0>INT", 1}, {"0<INT", 0}, {"'S'>NAME", 1},
      // no comparison for these types, nor for unknown columns or NULL values
      {"DBL=2.5", 0}, {"DBL!=2.5", 0}, {"DAY='2012-05-06'", 0}, {"DAY!='x'", 0},
      {"TM!='x'", 0}, {"STAMP!='x'", 0}, {"FLAG=1", 0}, {"FLAG!=1", 0}, {"NONE=5", 0},
      {"NONE!=5", 0}, {"UNKNOWN=5", 0}, {"UNKNOWN!=5", 0}, {"MISSING=0", 0}, {"MISSING!=0", 0},
      // and/or
      {"INT<0 and NAME='RESOURCE_ID'", 1}, {"INT<0 and NAME='x'", 0}, {"INT>0 or UNKNOWN=1", 0},
      {"INT>0 or NAME='RESOURCE_ID'", 1}, {"UNKNOWN=1 or INT>0 and TINY<0", 0},
      {"(UNKNOWN=1 or INT<0) and TINY<0", 1},
  };
  for (const auto &c : cases) EXPECT_EQ(evaluate(c.criteria), c.expected) << c.criteria;
}

TEST_F(CriteriaEvaluation, ResolutionRecordsIndexTypeAndConvertedLiteral) {
  CriteriaNode *tree = ParseCriteria("unknown=1 or name='X' and utiny=7");
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(ResolveCriteriaColumns(columns_.get(), tree), TRUE);
  const CriteriaNode *unknown = tree->left;
  const CriteriaNode *name = tree->right->left;
  const CriteriaNode *utiny = tree->right->right;
  EXPECT_EQ(unknown->columnIndex, 0);
  EXPECT_EQ(unknown->dataType, 0);
  EXPECT_EQ(unknown->literalValue, nullptr);
  EXPECT_EQ(name->columnIndex, 12);
  EXPECT_EQ(name->dataType, NOR_SQL_CHAR);
  EXPECT_STREQ(static_cast<const char *>(name->literalValue), "X");
  EXPECT_EQ(utiny->columnIndex, 2);
  EXPECT_EQ(utiny->dataType, NOR_SQL_UNSIGNED_TINYINT);
  ASSERT_EQ(utiny->literalSize, 1);
  EXPECT_EQ(*static_cast<const unsigned char *>(utiny->literalValue), 7);
  EXPECT_EQ(tree->dataType, 0);
  FreeCriteriaTree(tree);
}

TEST_F(CriteriaEvaluation, UnresolvedOrHandResolvedTreesStillEvaluate) {
  EXPECT_EQ(EvaluateCriteria(row_.row(), nullptr), TRUE);

  CriteriaNode *tree = ParseCriteria("NAME='RESOURCE_ID'");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(EvaluateCriteria(row_.row(), tree), FALSE);  // not resolved: no type
  // Resolved by hand, without a converted literal: converted per row.
  tree->columnIndex = 12;
  tree->dataType = NOR_SQL_CHAR;
  EXPECT_EQ(EvaluateCriteria(row_.row(), tree), TRUE);
  // Resolving again against another layout follows the new column type.
  TestColumns other;
  other.add("name", "NOR_SQL_INT");
  ASSERT_EQ(ResolveCriteriaColumns(other.get(), tree), TRUE);
  EXPECT_EQ(tree->columnIndex, 0);
  EXPECT_EQ(tree->dataType, NOR_SQL_INT);
  EXPECT_EQ(tree->literalType, NOR_SQL_INT);
  TestRow zero;
  zero.add_converted("0", NOR_SQL_INT);
  EXPECT_EQ(EvaluateCriteria(zero.row(), tree), TRUE);  // 'RESOURCE_ID' is 0 as a number
  FreeCriteriaTree(tree);
}

TEST(CriteriaLock, TwoThreadsSelectWithTheirOwnCriteria) {
  TestColumns columns;
  columns.add("ID", "NOR_SQL_INT");
  columns.add("NAME", "NOR_SQL_CHAR");
  std::vector<std::unique_ptr<TestRow>> rows;
  for (int i = 0; i < 50; ++i) {
    auto row = std::make_unique<TestRow>();
    row->add_converted(std::to_string(i).c_str(), NOR_SQL_INT);
    row->add_converted(i % 2 == 0 ? "even" : "odd", NOR_SQL_CHAR);
    rows.push_back(std::move(row));
  }
  // Each thread counts the rows its criteria selects, many times over.
  auto select = [&](const char *criteria, int *mismatches, int expected) {
    for (int round = 0; round < 300; ++round) {
      LockCriteria();
      CriteriaNode *tree = ParseCriteria(criteria);
      int selected = -1;
      if (tree != nullptr) {
        ResolveCriteriaColumns(columns.get(), tree);
        selected = 0;
        for (auto &row : rows) selected += EvaluateCriteria(row->row(), tree);
        FreeCriteriaTree(tree);
      }
      UnlockCriteria();
      if (selected != expected) ++(*mismatches);
    }
  };
  int first_mismatches = 0;
  int second_mismatches = 0;
  std::thread first(select, "id<10 or name='odd' and id>=40", &first_mismatches, 15);
  std::thread second(select, "(ID>=25 and NAME='even') or id=1", &second_mismatches, 13);
  first.join();
  second.join();
  EXPECT_EQ(first_mismatches, 0);
  EXPECT_EQ(second_mismatches, 0);
  EXPECT_NE(GetCriteriaLockKey(), nullptr);
}

}  // namespace
