// The data dictionary: loading definition files into records, the list
// files, the lookups and the printers.
#include "zorrel/store/data_dictionary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "zorrel/runtime/log.h"
#include "store/data_dictionary_loader.h"
#include "tests/store/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using qvtest::fixture;
using qvtest::LogCapture;
using qvtest::TempDir;
using qvtest::write_file;

class DictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDataDictionary();
    gv_zorrelRoot = nullptr;
  }
  void TearDown() override {
    FreeAllTableDefns();
    gv_zorrelRoot = nullptr;
  }
};

std::vector<std::string> table_names() {
  std::vector<std::string> names;
  for (VectorNode *link = GetTableDefnList()->head; link != nullptr; link = link->next) {
    names.emplace_back(static_cast<TableDefn *>(link->element)->name);
  }
  return names;
}

ColumnDefn *column_at(const TableDefn *table, int index) {
  VectorNode *link = ElementAt(table->columns, index);
  return link != nullptr ? static_cast<ColumnDefn *>(link->element) : nullptr;
}

std::vector<std::string> texts(char **values, int count) {
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) result.emplace_back(values[i] != nullptr ? values[i] : "(null)");
  return result;
}

std::string opt(const char *text) { return text != nullptr ? text : "(null)"; }

// Loads the fixture that uses every element, then checks each record field against a table of
// expected values, so one failing field names its column instead of stopping the test.
TEST_F(DictionaryTest, FixtureWithEveryElementLoadsIntoTheRecords) {
  ASSERT_EQ(LoadDataDictFromXMLFile(fixture("dictionary/full.xml").c_str()), TRUE);
  // The dictionary list keeps the tables in the order the document declares them.
  ASSERT_EQ(table_names(), (std::vector<std::string>{"Parent", "Child", "AllTypes"}));

  const TableDefn *parent = GetTableDefn("Parent");
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(opt(parent->description), "Parent rows");
  ASSERT_EQ(parent->columns->count, 6);

  // Expected values for one column: nullable and unique are compared as the integers 0 or 1 that
  // the loader stores.
  struct ColumnCase {
    const char *name;
    int type;
    int maxSize;
    int nullable;
    int unique;
    const char *generator;
    const char *description;
  };
  const ColumnCase parent_columns[] = {
      // nullable FALSE, unique "true", the generator and a description
      {"ID", NOR_SQL_INT, 0, 0, 1, "ParentSeq", "Identifier"},
      // unique "TRUE" is not "true"; type names ignore case
      {"REGION", NOR_SQL_SMALLINT, 0, 1, 0, nullptr, nullptr},
      // character columns of 256 and more are long texts
      {"CODE", NOR_SQL_CHAR, 255, 1, 0, nullptr, nullptr},
      {"NOTES", NOR_SQL_TEXT, 256, 1, 0, nullptr, nullptr},
      {"MEMO", NOR_SQL_TEXT, 300, 1, 0, nullptr, nullptr},
      // max-size does not carry over from the column before
      {"PLAIN", NOR_SQL_CHAR, 0, 1, 0, nullptr, nullptr},
  };
  // Reads the six columns in declaration order, since column_at indexes the table's column vector
  // from zero.
  for (int i = 0; i < 6; ++i) {
    const ColumnCase &expected = parent_columns[i];
    const ColumnDefn *column = column_at(parent, i);
    ASSERT_NE(column, nullptr);
    // Tags every failure below with the column name, because six columns share the same
    // assertions.
    SCOPED_TRACE(expected.name);
    EXPECT_STREQ(column->name, expected.name);
    EXPECT_EQ(column->dataType, expected.type);
    EXPECT_EQ(column->maxSize, expected.maxSize);
    EXPECT_EQ(column->nullable, expected.nullable);
    EXPECT_EQ(column->unique, expected.unique);
    EXPECT_EQ(opt(column->generatorName), opt(expected.generator));
    EXPECT_EQ(opt(column->description), opt(expected.description));
    // None of Parent's columns declares a default or allowed values, so both pointers stay null
    // instead of pointing at empty records.
    EXPECT_EQ(column->defaultValue, nullptr);
    EXPECT_EQ(column->allowedValues, nullptr);
  }
  ASSERT_NE(parent->constraints, nullptr);
  // The primary key keeps the fixture's order, ID then REGION, and primaryKeyCount is 2.
  EXPECT_EQ(texts(parent->constraints->primaryKeyColumns, parent->constraints->primaryKeyCount),
            (std::vector<std::string>{"ID", "REGION"}));
  // Parent declares no foreign keys, so the list pointer stays null rather than holding an empty
  // vector.
  EXPECT_EQ(parent->constraints->foreignKeys, nullptr);

  const TableDefn *child = GetTableDefn("Child");
  ASSERT_NE(child, nullptr);
  // A table without a description gets a null pointer; opt would show it as "(null)".
  EXPECT_EQ(child->description, nullptr);
  EXPECT_EQ(column_at(child, 0)->dataType, NOR_SQL_INT);  // "integer"
  // Only exact known names map to a type code, so "integer" is NOR_SQL_INT while "int" gets the
  // unsupported code.
  EXPECT_EQ(column_at(child, 2)->dataType, NOR_SQL_NOT_SUPPORTED_TYPE);  // "int"

  // default 42 for an integer: the 4-byte integer; for CHAR: the text
  const ColumnDefn *level = column_at(child, 3);
  // For an integer column the default text "42" is stored as a 4-byte binary integer; memcpy reads
  // it back without assuming the void pointer is aligned for int32_t.
  ASSERT_NE(level->defaultValue, nullptr);
  EXPECT_EQ(level->defaultSize, 4);
  int32_t number = 0;
  std::memcpy(&number, level->defaultValue, sizeof number);
  EXPECT_EQ(number, 42);
  ASSERT_NE(level->allowedValues, nullptr);
  // isRange 1 means values holds just the two bounds, here 1 and 10, so only two entries are read.
  EXPECT_EQ(level->allowedValues->isRange, 1);
  EXPECT_EQ(texts(level->allowedValues->values, 2), (std::vector<std::string>{"1", "10"}));

  const ColumnDefn *label = column_at(child, 4);
  EXPECT_EQ(label->dataType, NOR_SQL_STANDARD_CHAR);
  // For a character column the default stays text: "42" with defaultSize 2, which counts the
  // characters and not the terminator.
  EXPECT_EQ(label->defaultSize, 2);
  EXPECT_STREQ(static_cast<const char *>(label->defaultValue), "42");
  ASSERT_NE(label->allowedValues, nullptr);
  EXPECT_EQ(label->allowedValues->isRange, 0);
  // A list of allowed values keeps its entries in document order; the fourth is a null pointer in
  // the record, shown as "(null)".
  EXPECT_EQ(texts(label->allowedValues->values, 4),
            (std::vector<std::string>{"open", "closed", "42", "(null)"}));

  EXPECT_EQ(texts(child->constraints->primaryKeyColumns, child->constraints->primaryKeyCount),
            (std::vector<std::string>{"CHILD_ID"}));
  ASSERT_NE(child->constraints->foreignKeys, nullptr);
  // Expected fields of one foreign-key record; cascade and bidirectional are the stored 0 or 1
  // flags.
  struct KeyCase {
    const char *local;
    const char *reference;
    const char *table;
    int cascade;
    int bidirectional;
  };
  // Two pairs of one key share its table and flags; the flags' texts are
  // case-sensitive.
  const KeyCase keys[] = {
      {"PARENT_ID", "ID", "Parent", 1, 1},
      {"PARENT_REGION", "REGION", "Parent", 1, 1},
      {"LABEL", "NAME", "Other", 0, 0},
  };
  // Each local/reference column pair becomes its own ForeignKeyDefn, so two pairs of one key give
  // two records sharing refTable and flags.
  ASSERT_EQ(child->constraints->foreignKeys->count, 3);
  for (int i = 0; i < 3; ++i) {
    const auto *key =
        static_cast<ForeignKeyDefn *>(ElementAt(child->constraints->foreignKeys, i)->element);
    SCOPED_TRACE(keys[i].local);
    EXPECT_STREQ(key->localColumn, keys[i].local);
    EXPECT_STREQ(key->refColumn, keys[i].reference);
    EXPECT_STREQ(key->refTable, keys[i].table);
    EXPECT_EQ(key->onDeleteCascade, keys[i].cascade);
    // spare is 0 on every key the loader builds.
    EXPECT_EQ(key->spare, 0);
    EXPECT_EQ(key->isBidirectional, keys[i].bidirectional);
  }

  // One column per data-type name, in the order of the fixture.
  const int all_types[] = {0,  1,  2,  3,  4,  5,  5,  5,  5,  6,  8,  9,  9,  10, 11, 12, 13, 14, 15,
                           15, 16, 16, 17, 17, 18, 18, 18, 19, 20, 20, 21, 21, 22, 22, 0,  0,  0};
  // Asks for "alltypes" to find "AllTypes", because table lookups ignore case.
  const TableDefn *types = GetTableDefn("alltypes");
  ASSERT_NE(types, nullptr);
  // all_types has 37 entries, one per column; the trailing zeros belong to names the loader does
  // not recognise.
  ASSERT_EQ(types->columns->count, static_cast<int32_t>(std::size(all_types)));
  for (int i = 0; i < types->columns->count; ++i) {
    EXPECT_EQ(column_at(types, i)->dataType, all_types[i]) << column_at(types, i)->name;
  }
  // AllTypes declares no primary key, yet its constraints record exists with a count of 0, so the
  // pointer is read without a null check.
  EXPECT_EQ(types->constraints->primaryKeyCount, 0);
}

TEST_F(DictionaryTest, DataTypeNamesIgnoreCaseAndNullIsRefused) {
  // Records the log output while in scope so log.has can look for a level and a text.
  LogCapture log;
  const struct {
    const char *name;
    int code;
  } cases[] = {
      {"NOR_SQL_INT", 5}, {"integer", 5}, {"Long", 5},     {"int", 0},      {"NOR_SQL_LONG_INT", 0},
      {"nchar", 15},      {"timestamp", 18}, {"Boolean", 19}, {"text", 22},  {"", 0},
      {"NOR_SQL_INT ", 0},
  };
  // Matching ignores case, so "Long" gives 5, but not trailing spaces, so "NOR_SQL_INT " gives 0;
  // unknown names also give 0.
  for (const auto &c : cases) EXPECT_EQ(GetDataTypeCode(c.name), c.code) << c.name;
  // None of the unknown names in the loop logs the type error.
  EXPECT_FALSE(log.has("ERROR", "Column data type not supported"));
  // Null also returns 0, and it is the one input that logs the type error.
  EXPECT_EQ(GetDataTypeCode(nullptr), 0);
  EXPECT_TRUE(log.has("ERROR",
                      "Column data type not supported - Error while creating column definition.\n"));
}

TEST_F(DictionaryTest, LookupsFollowTheirCaseRulesAndReportMisses) {
  ASSERT_EQ(LoadDataDictFromXMLFile(fixture("dictionary/full.xml").c_str()), TRUE);
  LogCapture log;

  // Table lookups ignore case, so both spellings return the same record pointer.
  EXPECT_EQ(GetTableDefn("CHILD"), GetTableDefn("Child"));
  EXPECT_NE(GetColumnDefnEntry("CHILD", "LEVEL"), nullptr);
  // Column lookups ignore the table name's case but match the column name exactly: "LEVEL" is
  // found, "level" is not.
  EXPECT_EQ(GetColumnDefnEntry("Child", "level"), nullptr);
  EXPECT_EQ(GetColumnDataType("child", "LABEL"), NOR_SQL_STANDARD_CHAR);
  // An unmatched column gives data type 0, the same value as an unsupported type.
  EXPECT_EQ(GetColumnDataType("child", "label"), 0);
  EXPECT_TRUE(log.has("TRACE", "@@@@ Inside GetColumnDefnEntry @@@@\n"));

  // found starts at 7 so the test can tell whether GetDefaultValue wrote the flag at all.
  unsigned char found = 7;
  const void *value = GetDefaultValue("Child", "LEVEL", &found);
  EXPECT_EQ(found, 1);
  // The returned pointer is the column record's own defaultValue, not a separate buffer.
  EXPECT_EQ(value, GetColumnDefnEntry("Child", "LEVEL")->defaultValue);
  found = 7;
  EXPECT_EQ(GetDefaultValue("Child", "CHILD_ID", &found), nullptr);  // column without default
  // A column that exists but has no default returns null with found set to 1, so callers need the
  // flag to tell "no default" from "no column".
  EXPECT_EQ(found, 1);
  found = 7;
  EXPECT_EQ(GetDefaultValue("Child", "child_id", &found), nullptr);  // no such column
  // For a column that is not found, the flag is left as it was.
  EXPECT_EQ(found, 7);
  EXPECT_TRUE(log.has("TRACE", "@@@@ Inside GetDefaultValue @@@@\n"));

  EXPECT_EQ(GetDefaultValue("Nope", "A", &found), nullptr);
  // An unknown table returns null and logs the table name it was asked for.
  EXPECT_TRUE(log.has("ERROR", "No definition found for table Nope\n"));
  EXPECT_EQ(GetColumnDefnEntry(nullptr, "A"), nullptr);
  // A null table name in the column lookup is reported with the default-value message.
  EXPECT_TRUE(log.has("ERROR", "Cannot fetch default value;\n"));
  EXPECT_EQ(GetTableDefn(nullptr), nullptr);
  EXPECT_TRUE(log.has("ERROR", "Table Name is NULL.\n"));

  TableDefn *child = GetTableDefn("Child");
  // Foreign-key lookups ignore the case of the local column name.
  const ForeignKeyDefn *key = GetForeignKeyDefn(child, "parent_region");
  ASSERT_NE(key, nullptr);
  EXPECT_STREQ(key->refColumn, "REGION");
  EXPECT_EQ(GetForeignKeyDefn(child, "CHILD_ID"), nullptr);
  // Parent has constraints but no foreign-key list, which is the case that logs the "No Foreignkey
  // Entries" error.
  EXPECT_EQ(GetForeignKeyDefn(GetTableDefn("Parent"), "ID"), nullptr);
  EXPECT_TRUE(log.has("ERROR", "No Foreignkey Entries in Definition \n"));

  Vector *columns = CreateVector();
  ASSERT_NE(columns, nullptr);
  // A table built with null constraints lets the lookup below reach its "No constraint Definition"
  // branch.
  TableDefn *bare = CreateTableDefn("Bare", nullptr, columns, nullptr);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(GetForeignKeyDefn(bare, "A"), nullptr);
  EXPECT_TRUE(log.has("ERROR", "No constraint Definition \n"));
  // This table was never handed to AddTableDefn, so it is released here rather than with the
  // dictionary in TearDown.
  FreeTableDefn(bare);
}

TEST_F(DictionaryTest, DefinitionsBuiltByHandJoinTheDictionary) {
  const char *range[] = {"a", "z"};
  // The two texts are the from and to bounds, since isRange is 1.
  AllowedValues *allowed = CreateAllowedValues(range, 2, 1);
  ASSERT_NE(allowed, nullptr);
  ColumnDefn *column = CreateColumnDefn("NAME", "NCHAR", "abc", 3, 1, "Seq", "the name", 400, 0, allowed);
  ASSERT_NE(column, nullptr);
  // The NCHAR name alone gives code 15; the 400 passed alongside puts it in the long-text range of
  // 256 and more, giving NOR_SQL_TEXT.
  EXPECT_EQ(column->dataType, NOR_SQL_TEXT);
  EXPECT_EQ(column->defaultSize, 3);
  EXPECT_STREQ(static_cast<const char *>(column->defaultValue), "abc");
  // The column holds the very AllowedValues pointer it was given.
  EXPECT_EQ(column->allowedValues, allowed);
  // A null column name is refused with a null result.
  EXPECT_EQ(CreateColumnDefn(nullptr, "INT", nullptr, 0, 0, nullptr, nullptr, 0, 1, nullptr), nullptr);

  const char *key_columns[] = {"NAME"};
  ConstraintDefn *constraints = CreateConstraintDefn(key_columns, 1);
  ASSERT_NE(constraints, nullptr);
  // A null key is refused, and the constraints keep a null foreign-key list.
  EXPECT_EQ(AddForeignKeyDefn(constraints, nullptr), FALSE);
  EXPECT_EQ(constraints->foreignKeys, nullptr);
  ForeignKeyDefn *key = CreateForeignKeyDefn("NAME", "ID", "Other", 1, 0);
  ASSERT_NE(key, nullptr);
  // Adding the first key creates the list, so afterwards it holds one entry.
  ASSERT_EQ(AddForeignKeyDefn(constraints, key), TRUE);
  ASSERT_NE(constraints->foreignKeys, nullptr);
  EXPECT_EQ(constraints->foreignKeys->count, 1);

  Vector *columns = CreateVector();
  ASSERT_NE(columns, nullptr);
  ASSERT_EQ(AddElementData(columns, column), TRUE);
  // A null table name is refused even when the columns and constraints are valid.
  EXPECT_EQ(CreateTableDefn(nullptr, "d", columns, constraints), nullptr);
  TableDefn *table = CreateTableDefn("Hand", "made by hand", columns, constraints);
  ASSERT_NE(table, nullptr);
  // Once added, the table is listed in the dictionary and TearDown's FreeAllTableDefns releases it
  // with the rest.
  ASSERT_EQ(AddTableDefn(table), TRUE);
  EXPECT_EQ(AddTableDefn(nullptr), FALSE);

  EXPECT_EQ(GetTableDefn("HAND"), table);
  // The lookup finds the stored key pointer itself, matching "name" to "NAME" without regard to
  // case.
  EXPECT_EQ(GetForeignKeyDefn(table, "name"), key);
}

TEST_F(DictionaryTest, TableDefinedTwiceIsHeldTwiceAndRemovedFirstFirst) {
  const std::string path = fixture("dictionary/full.xml");
  ASSERT_EQ(LoadDataDictFromXMLFile(path.c_str()), TRUE);
  ASSERT_EQ(LoadDataDictFromXMLFile(path.c_str()), TRUE);
  // A second load appends without checking for duplicates, so three tables twice gives six
  // entries.
  EXPECT_EQ(GetTableDefnList()->count, 6);
  TableDefn *first = GetTableDefn("Child");
  // Lookups return the first match in list order, here Child at index 1.
  EXPECT_EQ(first, ElementAt(GetTableDefnList(), 1)->element);

  EXPECT_EQ(RemoveTableDefn("CHILD"), TRUE);
  EXPECT_EQ(GetTableDefnList()->count, 5);
  // Removal drops only the first match, so the second Child moves from index 4 to index 3 and
  // becomes the one found.
  EXPECT_EQ(GetTableDefn("Child"), ElementAt(GetTableDefnList(), 3)->element);
  EXPECT_EQ(RemoveTableDefn("Child"), TRUE);
  // With both copies gone, a further removal finds nothing and returns FALSE.
  EXPECT_EQ(RemoveTableDefn("Child"), FALSE);
  EXPECT_EQ(GetTableDefn("Child"), nullptr);

  // Calling InitDataDictionary on a loaded dictionary leaves it empty, so it can start over.
  InitDataDictionary();  // starting again frees what was loaded
  EXPECT_EQ(GetTableDefnList()->count, 0);
  EXPECT_EQ(GetTableDefn("Parent"), nullptr);
}

TEST_F(DictionaryTest, TablesOutOfFormatAreLeftOutAndTheRestLoads) {
  LogCapture log;
  ASSERT_EQ(LoadDataDictFromXMLFile(fixture("dictionary/malformed.xml").c_str()), TRUE);
  // Each table out of format is dropped with an error while parsing goes on, so the tables around
  // them load and the call still returns TRUE.
  EXPECT_EQ(table_names(), (std::vector<std::string>{"First", "Last"}));

  const char *errors[] = {
      "\nUnexpected element primary-key in table KeyBeforeColumns\n",
      "\nDescription tag ambiguity \n",
      "\nforeign-key without reference-table-name in table NoReferenceTable\n",
      "\n No ending Value tag\n",
      "In the allowed values attribute, 'to' tag is missing.\n",
      "\nUnexpected element fk-constraints in table ConstraintsFirst\n",
      "\n Not all Attributes were read\n",
  };
  for (const char *error : errors) EXPECT_TRUE(log.has("ERROR", error)) << error;
  EXPECT_TRUE(log.has("DEBUG", "fk-columns tag not found \n"));
  EXPECT_TRUE(log.has("TRACE", "@@@@Parsing Table Info : NestedValue @@@@\n"));
  // Tables out of format do not make the whole document count as a failed parse.
  EXPECT_FALSE(log.has("ERROR", "failed to parse"));
}

TEST_F(DictionaryTest, DocumentThatBreaksOffKeepsTheTablesBeforeTheBreak) {
  LogCapture log;
  const std::string path = fixture("dictionary/truncated.xml");
  // A document that breaks off still returns TRUE; the failure shows only in the log, with the
  // file path.
  ASSERT_EQ(LoadDataDictFromXMLFile(path.c_str()), TRUE);
  // The table completed before the break is kept; the one cut off is not.
  EXPECT_EQ(table_names(), (std::vector<std::string>{"Kept"}));
  EXPECT_TRUE(log.has("ERROR", path + " : failed to parse\n"));
  EXPECT_TRUE(log.has("TRACE", "\t@@@@ Loaded Table definition Successfully @@@@\n"));
}

TEST_F(DictionaryTest, DocumentsThatAreNotDictionariesLoadNothing) {
  LogCapture log;
  const struct {
    const char *text;
    bool parse_error;
  } cases[] = {
      {"", true},
      {"<data-dictionary/>", false},
      {"<data-dictionary><description>only a description</description></data-dictionary>", false},
      {"<data-dictionary><table name='T'><columns><column name='A'>1</column></columns></table>"
       "</data-dictionary>",
       false},
      {"<data-dictionary><table name='T'><columns><column name='A'><data-type>INT<x/></data-type>"
       "</column></columns></table></data-dictionary>",
       false},
      {"<data-dictionary><table name='T'></data-dictionary>", true},
      // the load ends at the description without the parse failure line
      {"<data-dictionary><description>cut", false},
  };
  for (const auto &c : cases) {
    // Remembers the log length so each case looks only at the lines it wrote.
    const size_t before = log.text().size();
    // Every case returns TRUE, even an empty buffer or one the parser rejects; only a null buffer
    // returns FALSE.
    ASSERT_EQ(zorrel::LoadDataDictFromXMLMemory(c.text, static_cast<int32_t>(std::strlen(c.text)),
                                                "case.xml"),
              TRUE)
        << c.text;
    // None of these documents yields a table, whether it is empty, holds only a description, or
    // has a column with bad content.
    EXPECT_EQ(GetTableDefnList()->count, 0) << c.text;
    const std::string written = log.text().substr(before);
    EXPECT_EQ(written.find("[ERROR] case.xml : failed to parse\n") != std::string::npos,
              c.parse_error)
        << c.text;
    // Releases anything a failing case may have loaded before the next case runs.
    FreeAllTableDefns();
  }
  EXPECT_TRUE(log.has("ERROR", "\nNo Description end tag\n"));
  EXPECT_TRUE(log.has("ERROR", "\nUnexpected content in column of table T\n"));
  EXPECT_TRUE(log.has("ERROR", "\nUnexpected element x in table T\n"));
  EXPECT_EQ(zorrel::LoadDataDictFromXMLMemory(nullptr, 0, "x"), FALSE);
}

TEST_F(DictionaryTest, ExternalEntitiesAreNeverRead) {
  LogCapture log;
  TempDir folder;
  const std::string secret = folder / "secret.txt";
  write_file(secret, "SECRET");
  // The DTD declares an external entity naming the temporary file; if it were resolved, the
  // description would hold the file's text.
  const std::string text = "<!DOCTYPE d [<!ENTITY e SYSTEM 'file://" + secret +
                           "'>]><data-dictionary><table name='T'><description>&e;</description>"
                           "<columns/></table></data-dictionary>";
  ASSERT_EQ(zorrel::LoadDataDictFromXMLMemory(text.data(), static_cast<int32_t>(text.size()), "x.xml"),
            TRUE);
  // The reference stays a reference, which no definition text may hold.
  EXPECT_EQ(GetTableDefn("T"), nullptr);
  // The unexpanded reference is seen as an unexpected element named e, so table T is dropped.
  EXPECT_TRUE(log.has("ERROR", "\nUnexpected element e in table T\n"));
  // The file's content appears nowhere in the log, so the file was not read.
  EXPECT_EQ(log.text().find("SECRET"), std::string::npos);
}

// Entities in attribute values are held to the bound every XML reader of
// the library shares, and expand in time linear in their length: a document
// that expands far beyond its written text is refused (the tables before it
// stay), and one with many short references loads at once, an ID attribute
// included.
TEST_F(DictionaryTest, EntityExpansionInAttributesIsBounded) {
  // Repeats one entity reference count times to build a long attribute value.
  const auto many = [](const char *reference, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += reference;
    return text;
  };
  // 2000 references of 5 characters each, about 10,000 written characters, would expand to 2000 ×
  // 100,000 = 200,000,000 characters, far beyond the written text.
  const std::string big = "<!ENTITY big \"" + std::string(100000, 'A') + "\">";
  // 200,000 references of 3 characters each (600,000 written) expand to 200,000 × 10 = 2,000,000
  // characters, a ratio the bound allows.
  const std::string small = "<!ENTITY a \"0123456789\">";
  const struct {
    std::string text;
    bool refused;
  } cases[] = {
      {"<!DOCTYPE d [" + big + "]><data-dictionary><table name='Kept'/><table name='" + many("&big;", 2000) +
           "'/></data-dictionary>",
       true},
      {"<!DOCTYPE d [" + small + "]><data-dictionary><table name='Kept'/><table name='" + many("&a;", 200000) +
           "'/></data-dictionary>",
       false},
      {"<!DOCTYPE d [" + small + "]><data-dictionary><table name='Kept'/><table name='T' xml:id='" +
           many("&a;", 200000) + "'/></data-dictionary>",
       false},
      {"<!DOCTYPE d [" + small + "<!ATTLIST table system ID #IMPLIED>]><data-dictionary><table name='Kept'/>"
           "<table name='T' system='" + many("&a;", 200000) + "'/></data-dictionary>",
       false},
  };
  for (const auto &c : cases) {
    LogCapture log;
    // The ten-second limit checks that expanding many short references stays linear rather than
    // growing faster.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(zorrel::LoadDataDictFromXMLMemory(c.text.data(), static_cast<int32_t>(c.text.size()), "big.xml"),
              TRUE);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.text.substr(0, 200);
    const std::vector<std::string> names = table_names();
    // A refused document keeps only the table before the entities, Kept; an accepted one loads
    // both tables.
    ASSERT_EQ(names.size(), c.refused ? 1u : 2u) << c.text.substr(0, 200);
    EXPECT_EQ(names[0], "Kept");
    if (!c.refused) {
      // In the second case the long value is the name, 2,000,000 characters; in the last two the
      // name comes first as "T" and the long value sits in another attribute.
      EXPECT_TRUE(names[1].size() == 2000000 || names[1] == "T");
    }
    EXPECT_EQ(log.has("ERROR", "XML document refused: its entities expand far beyond its written text\n"),
              c.refused);
    // Refusal is reported both as the expansion error and as the file's parse failure.
    EXPECT_EQ(log.has("ERROR", "big.xml : failed to parse\n"), c.refused);
    FreeAllTableDefns();
  }
}

// libxml2's own messages go to the log, never to standard error.
TEST_F(DictionaryTest, ParserMessagesGoToTheLogNotToStandardError) {
  LogCapture log;
  // The declared encoding together with the raw bytes in the name makes libxml2 report an error
  // while parsing.
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><data-dictionary><table name=\"\x82\xff\x81\"/>"
      "</data-dictionary>";
  // Standard error is captured so the test can show that the parser wrote nothing there.
  testing::internal::CaptureStderr();
  ASSERT_EQ(zorrel::LoadDataDictFromXMLMemory(text.data(), static_cast<int32_t>(text.size()), "sjis.xml"), TRUE);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The parser's own message reaches the log under the "XML parser: " prefix.
  EXPECT_TRUE(log.has("ERROR", "XML parser: ")) << log.text();
  EXPECT_TRUE(log.has("ERROR", "sjis.xml : failed to parse\n"));
}

TEST_F(DictionaryTest, TableWithoutColumnsLoadsEmpty) {
  // The element names TABLE and Description are in different case, and the second table has a
  // system attribute but no name attribute.
  const char text[] =
      "<data-dictionary><TABLE name='Empty'><Description>none</Description></TABLE>"
      "<table system='S'/></data-dictionary>";
  // sizeof text - 1 leaves out the terminating null from the buffer length.
  ASSERT_EQ(zorrel::LoadDataDictFromXMLMemory(text, sizeof text - 1, "empty.xml"), TRUE);
  // The first attribute read names a table, whichever it is.
  EXPECT_EQ(table_names(), (std::vector<std::string>{"Empty", "S"}));
  const TableDefn *empty = GetTableDefn("empty");
  EXPECT_EQ(opt(empty->description), "none");
  EXPECT_EQ(empty->columns->count, 0);
  // A table without a primary key still gets a constraints record, with a count of 0.
  ASSERT_NE(empty->constraints, nullptr);
  EXPECT_EQ(empty->constraints->primaryKeyCount, 0);
}

TEST_F(DictionaryTest, MissingOrNullFileLoadsNothing) {
  LogCapture log;
  TempDir folder;
  const std::string missing = folder / "missing.xml";
  // A file that cannot be opened is logged and still returns TRUE with no tables; only a null path
  // returns FALSE.
  EXPECT_EQ(LoadDataDictFromXMLFile(missing.c_str()), TRUE);
  EXPECT_TRUE(log.has("ERROR", "Unable to open " + missing + "\n"));
  EXPECT_EQ(LoadDataDictFromXMLFile(nullptr), FALSE);
  EXPECT_EQ(GetTableDefnList()->count, 0);
  EXPECT_TRUE(log.has("TRACE", "\nInside LoadDataDictFromXMLFile() \n\n"));
}

// A data folder with a list naming two definition files and a missing one.
void write_data_folder(const std::string &folder) {
  std::filesystem::create_directories(folder);
  // The list names files separated by newlines, tabs and spaces; they are read relative to the
  // folder, and missing.xml does not exist.
  write_file(folder + "/datadictionary.txt", "one.xml\n\t two.xml   missing.xml\n");
  write_file(folder + "/one.xml",
             "<data-dictionary><table name='One'><columns/></table></data-dictionary>");
  write_file(folder + "/two.xml",
             "<data-dictionary><table name='Two'><columns/></table></data-dictionary>");
}

TEST_F(DictionaryTest, ListFileOfAFolderLoadsEveryNamedFile) {
  LogCapture log;
  TempDir root;
  const std::string folder = root / "defs";
  write_data_folder(folder);
  EXPECT_EQ(LoadDataDictFiles(folder.c_str()), TRUE);
  EXPECT_EQ(table_names(), (std::vector<std::string>{"One", "Two"}));
  // The missing listed file is logged while the other two load, and the call returns TRUE.
  EXPECT_TRUE(log.has("ERROR", "Unable to open " + folder + "/missing.xml\n"));

  const std::string before = log.text();
  // A folder without a list and a null folder both return FALSE without writing any ERROR line.
  EXPECT_EQ(LoadDataDictFiles((root / "nowhere").c_str()), FALSE);
  EXPECT_EQ(LoadDataDictFiles(nullptr), FALSE);
  // Only the entry lines: a missing list is not reported.
  EXPECT_EQ(log.text().substr(before.size()).find("[ERROR]"), std::string::npos);
}

TEST_F(DictionaryTest, ListIsFoundBesideTheWorkingFolderFirst) {
  LogCapture log;
  TempDir root;
  write_data_folder(root / "data");
  std::filesystem::create_directories(root / "work");
  // Working from root/work makes ../data the data folder, so the list is found relative to the
  // working folder and gv_zorrelRoot stays null.
  qvtest::ScopedWorkingDir in_work(root.path() / "work");
  EXPECT_EQ(LoadAllDataDictFiles(), TRUE);
  EXPECT_EQ(table_names(), (std::vector<std::string>{"One", "Two"}));
  // The Opening message shows the relative path that was used.
  EXPECT_TRUE(log.has("DEBUG", "Opening ../data/one.xml\n"));
  EXPECT_TRUE(log.has("TRACE", "\t@@@@@ Inside LoadAllDataDictFiles() @@@@@\n"));
}

TEST_F(DictionaryTest, ListIsFoundUnderTheRootFolderNext) {
  LogCapture log;
  TempDir root;
  write_data_folder(root / "data");
  TempDir elsewhere;
  std::filesystem::create_directories(elsewhere.path() / "a" / "b");
  // Working from elsewhere/a/b leaves no ../data folder beside it, so the search has to use
  // gv_zorrelRoot.
  qvtest::ScopedWorkingDir in_elsewhere(elsewhere.path() / "a" / "b");

  const std::string root_path = root.str();
  // gv_zorrelRoot points into root_path's buffer, which has to outlive the loads; TearDown clears
  // it before the string is destroyed.
  gv_zorrelRoot = root_path.c_str();
  EXPECT_EQ(LoadAllDataDictFiles(), TRUE);
  EXPECT_EQ(table_names(), (std::vector<std::string>{"One", "Two"}));
  EXPECT_TRUE(log.has("DEBUG", "Opening " + root_path + "/data/datadictionary.txt\n"));
  EXPECT_TRUE(log.has("DEBUG", "Opening " + root_path + "/data/two.xml\n"));

  FreeAllTableDefns();
  const std::string elsewhere_path = elsewhere.str();
  gv_zorrelRoot = elsewhere_path.c_str();
  // A root without a data folder returns FALSE and logs that the list could not be opened.
  EXPECT_EQ(LoadAllDataDictFiles(), FALSE);
  EXPECT_TRUE(log.has("ERROR", "Cannot open DataDictionary File.\n"));
  gv_zorrelRoot = nullptr;
  // With no root and no ../data folder, nothing loads and the call returns FALSE.
  EXPECT_EQ(LoadAllDataDictFiles(), FALSE);
  EXPECT_EQ(GetTableDefnList()->count, 0);
}

TEST_F(DictionaryTest, PrintedDefinitionListsColumnsKeysAndForeignKeys) {
  ASSERT_EQ(LoadDataDictFromXMLFile(fixture("dictionary/full.xml").c_str()), TRUE);
  // log.messages() below gathers the text printed while this capture is in scope.
  LogCapture log(3);
  Vector *columns = CreateVector();
  ASSERT_NE(columns, nullptr);
  TableDefn *bare = CreateTableDefn("Bare", nullptr, columns, nullptr);
  ASSERT_NE(bare, nullptr);
  // A table with no columns prints nothing, so the expected text begins with Child's header.
  PrintTableDefn(bare);  // no columns: nothing
  FreeTableDefn(bare);

  TableDefn *child = GetTableDefn("Child");
  PrintTableDefn(child);
  // Each column prints its name, numeric type code, unique flag and description, followed by the
  // primary key columns and then one block per foreign key.
  const std::string expected =
      "Table Name : Child\n"
      "Description: (null)\n"
      "---------------------------------------\n\n"
      "Column Name : CHILD_ID\nColumn Type : 5\nUnique Flag : FALSE\nDescription : (null)\n"
      "---------------------------------------\n\n"
      "Column Name : PARENT_ID\nColumn Type : 5\nUnique Flag : FALSE\nDescription : (null)\n"
      "---------------------------------------\n\n"
      "Column Name : PARENT_REGION\nColumn Type : 0\nUnique Flag : FALSE\nDescription : (null)\n"
      "---------------------------------------\n\n"
      "Column Name : LEVEL\nColumn Type : 5\nUnique Flag : FALSE\nDescription : (null)\n"
      "---------------------------------------\n\n"
      "Column Name : LABEL\nColumn Type : 15\nUnique Flag : FALSE\nDescription : (null)\n"
      "---------------------------------------\n\n"
      "Primary key : CHILD_ID\n\n"
      "Foreign key Constraints\n"
      "********************************\n"
      "Column Name : PARENT_ID\nRef Column  : ID\nTablename : Parent\n"
      "********************************\n"
      "Column Name : PARENT_REGION\nRef Column  : REGION\nTablename : Parent\n"
      "********************************\n"
      "Column Name : LABEL\nRef Column  : NAME\nTablename : Other\n"
      "********************************\n";
  EXPECT_EQ(log.messages(), expected);

  // Prints every loaded table, so Parent's text appears in the same log after Child's.
  PrintAllTableDefns();
  const std::string all = log.messages();
  EXPECT_NE(all.find("Table Name : Parent\nDescription: Parent rows\n"), std::string::npos);
  EXPECT_NE(all.find("Column Name : ID\nColumn Type : 5\nUnique Flag : TRUE\nDescription : Identifier\n"),
            std::string::npos);
  // Each primary key column prints on its own line, ID before REGION.
  EXPECT_NE(all.find("Primary key : ID\n\nPrimary key : REGION\n\n"), std::string::npos);
  EXPECT_NE(all.find("Table Name : AllTypes\n"), std::string::npos);
}

}  // namespace
