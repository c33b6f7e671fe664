// Reading XML table-data documents into tables: containers, values of every
// type, inherited keys, identifier references, the workflow rule, and the
// documents the parser must refuse. The dictionary is
// tests/fixtures/xmlreader/tables.xml.
#include "zorrel/store/xml_table_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "zorrel/store/column_value.h"
#include "zorrel/store/id_generator.h"
#include "zorrel/store/table_model.h"
#include "tests/store/log_capture.h"
#include "tests/store/table_fixture.h"
#include "tests/support/scripted_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

// The last message every refused or unreadable document leaves in the log; the tests compare it as
// the tail of the captured messages.
const char kParseError[] = "error: could not parse file file.xml\n";
// Logged when an element names no table, just before the entry point's own failure message.
const char kRowError[] = "Cannot create and add a new row while constructing tabledata from XML file.\n";

// A generator that serves the sequence ParentSeq from 500 on and counts the
// identifiers it handed out.
int32_t g_next_identifier = 500;
// Counts the calls that reached the ParentSeq generator. The tests compare it with the number of
// distinct reference texts that should have asked for an identifier.
int g_generated = 0;
// Returns -1 for any column whose generatorName is not ParentSeq. Otherwise it hands out 500, 501,
// … in call order and counts each call.
int32_t parent_sequence(const char *, ColumnDefn *column) {
  if (std::strcmp(column->generatorName, "ParentSeq") != 0) return -1;
  ++g_generated;
  return g_next_identifier++;
}

class XmlReaderTest : public tabletest::TableTest {
 protected:
  // Loads the test dictionary and clears any generator an earlier test installed. It also resets
  // the counters, so each test's first generated identifier is 500.
  void SetUp() override {
    TableTest::SetUp();
    ASSERT_EQ(LoadDataDictFiles(qvtest::fixture("xmlreader").c_str()), TRUE);
    SetIdentifierGenerator(nullptr);
    g_next_identifier = 500;
    g_generated = 0;
  }
  // Clears the generator before the base teardown so no later test inherits parent_sequence.
  void TearDown() override {
    SetIdentifierGenerator(nullptr);
    TableTest::TearDown();
  }

  // Reads a document from memory with its length given explicitly. The size is narrowed to
  // int32_t, which holds every document built here; the largest is about 900 000 bytes.
  static ZStatus load(const std::string &xml) {
    return ConstructTableDataFromXMLBuffer(xml.data(), static_cast<int32_t>(xml.size()));
  }

  // The n-th row (from 0) of a table.
  static RowObject *row(const char *table, int n) {
    // Walks the singly linked list from firstRow. It returns nullptr for a table that was never
    // created or when n runs past the last row.
    TableData *data = GetTableDataByName(table);
    if (data == nullptr) return nullptr;
    RowObject *current = data->firstRow;
    for (int i = 0; i < n && current != nullptr; ++i) current = current->next;
    return current;
  }

  // The position in the definition's column list, which is also the index into a row's values and
  // sizes. An unknown column records a test failure and returns 0 so the caller can go on.
  static int column_index(const char *table, const char *column) {
    TableData *data = GetTableDataByName(table);
    int index = 0;
    for (const VectorNode *link = data->tableDefn->columns->head; link != nullptr; link = link->next, ++index) {
      if (std::strcmp(static_cast<ColumnDefn *>(link->element)->name, column) == 0) return index;
    }
    ADD_FAILURE() << "no column " << column;
    return 0;
  }

  // The value of a column of the n-th row as ValueToText renders it, with
  // its size: "NULL/0" for a NULL value, "no row" when there is none.
  static std::string text_of(const char *table, int n, const char *column) {
    // A NULL value pointer is reported as "NULL/0" without asking for its type.
    RowObject *found = row(table, n);
    if (found == nullptr) return "no row";
    const int index = column_index(table, column);
    const void *value = found->values[index];
    if (value == nullptr) return "NULL/0";
    TableData *data = GetTableDataByName(table);
    // The type is looked up by the definition's name, not by the name the test passed.
    const int type = GetColumnDataType(data->tableDefn->name, column);
    // ValueToText returns heap text that is freed below; "?" stands in if it returns nothing.
    // Example: an int column holding 4 yields "4/4".
    char *text = ValueToText(value, found->sizes[index], type);
    std::string result = std::string(text != nullptr ? text : "?") + "/" + std::to_string(found->sizes[index]);
    std::free(text);
    return result;
  }

  // Returns 0 for a table the reader never created.
  static int32_t row_count(const char *table) {
    TableData *data = GetTableDataByName(table);
    return data != nullptr ? data->rowCount : 0;
  }

  // Sums the rows of every table in the list. The refusal tests use it to show that no table at
  // all gained a row.
  static int32_t total_rows() {
    int32_t total = 0;
    for (const VectorNode *link = GetTableDataList()->head; link != nullptr; link = link->next) {
      total += static_cast<TableData *>(link->element)->rowCount;
    }
    return total;
  }
};

// A lone root element yields nothing, even when its name is a table such as Parent. Text and
// comments inside the root are ignored, and no TableData is created.
TEST_F(XmlReaderTest, OnlyARootElementReadsNoRow) {
  EXPECT_EQ(load("<Parent ID=\"1\"/>"), TRUE);
  EXPECT_EQ(load("<Root>text <!-- comment --> more text</Root>"), TRUE);
  EXPECT_EQ(total_rows(), 0);
  EXPECT_EQ(GetTableDataList()->count, 0);
}

// Attribute names match columns regardless of case ("id" fills ID), and the unknown Colour is
// dropped. Nested ParameterList containers are read through. NAME "first" has size 5, its length
// without a terminator, and a missing attribute leaves NULL with size 0.
TEST_F(XmlReaderTest, ListContainersAreReadThroughAndUnknownAttributesIgnored) {
  ASSERT_EQ(load("<Root><ParameterList><Parent id=\"4\" Colour=\"red\" name=\"first\"/>"
                 "<ParameterList><Parent ID=\"5\"/></ParameterList></ParameterList></Root>"),
            TRUE);
  ASSERT_EQ(row_count("Parent"), 2);
  EXPECT_EQ(text_of("Parent", 0, "ID"), "4/4");
  EXPECT_EQ(text_of("Parent", 0, "NAME"), "first/5");
  EXPECT_EQ(text_of("Parent", 1, "ID"), "5/4");
  EXPECT_EQ(text_of("Parent", 1, "NAME"), "NULL/0");
  EXPECT_EQ(row("Parent", 0)->state, ROW_STATE_NEW);
}

// Parameters names no table, so reading stops there with FALSE. The row read before it stays
// (count 1), and the third Parent is never reached.
TEST_F(XmlReaderTest, AnElementThatIsNoTableEndsTheReadKeepingEarlierRows) {
  qvtest::LogCapture log(2);
  EXPECT_EQ(load("<Root><Parent ID=\"1\"/><Parameters><Parent ID=\"2\"/></Parameters><Parent ID=\"3\"/></Root>"),
            FALSE);
  EXPECT_EQ(row_count("Parent"), 1);
  EXPECT_EQ(log.messages(),
            std::string(kRowError) + "Cannot construct table data from XML buffer.\n");
}

// One attribute per case into the table with a column of every type.
struct ValueCase {
  // A column of AllTypes, named as the attribute of the one element each case loads.
  const char *column;
  const char *attribute;
  const char *stored;  // ValueToText of the stored value "/" its size
};

// Cases with two or more colons keep only the text after the second one ("a:b:c:d" gives "c:d"/3,
// "x::" gives an empty value). "12abc" stores 0, not its leading digits, and only "FALSE" gives
// 'f': "no" stores 't'. Sizes follow the type: 4 for 32-bit integers, 8 for 64-bit and floating
// types, 4 for DATE, 3 for TIME and 11 for DATETIME.
TEST_F(XmlReaderTest, AttributeValuesAreStoredByColumnType) {
  const ValueCase cases[] = {
      {"C_TINYINT", "-7", "-7/4"},
      {"C_SMALLINT", "300", "300/4"},
      {"C_INT", "12abc", "0/4"},
      {"C_INT", "2147483647", "2147483647/4"},
      {"C_UINT", "4000000000", "4000000000/4"},
      {"C_ULONG", "5000000000", "5000000000/8"},
      {"C_FLOAT", "1.5", "1.500000/8"},
      {"C_DOUBLE", "-0.25", "-0.250000/8"},
      {"C_CHAR", "plain:text", "plain:text/10"},
      {"C_CHAR", "a:b:c:d", "c:d/3"},
      {"C_STDCHAR", "x::", "/0"},
      {"C_TEXT", "::tail", "tail/4"},
      {"C_BLOB", "a:b:tail", "tail/4"},
      {"C_DATE", "2012-05-06", "2012-05-06/4"},
      {"C_DATE", "2012-5", "2012-05-00/4"},
      {"C_TIME", "10:20:30", "10:20:30/3"},
      {"C_DATETIME", "2012-05-06 10:20:30", "2012-05-06 10:20:30/11"},
      {"C_BOOLEAN", "FALSE", "'f'/1"},
      {"C_BOOLEAN", "no", "'t'/1"},
      {"C_BOOLEAN", "true", "'t'/1"},
      {"C_USMALLINT", "5", "5/4"},
      {"C_REAL", "1.5", "1.500000/8"},
      {"C_DECIMAL", "-12.50", "-12.50/6"},
      {"C_BLOB", "raw", "raw/3"},
  };
  // Rows accumulate across loads, so case n lands in row n of AllTypes.
  int n = 0;
  for (const ValueCase &c : cases) {
    // The lower-case element name alltypes still selects the AllTypes table.
    const std::string xml = std::string("<Root><alltypes ") + c.column + "=\"" + c.attribute + "\"/></Root>";
    ASSERT_EQ(load(xml), TRUE) << xml;
    EXPECT_EQ(text_of("AllTypes", n, c.column), c.stored) << c.column << " = " << c.attribute;
    ++n;
  }
}

// A null text fails with a trace message. A type the reader does not support returns TRUE and
// leaves both outputs as they were.
TEST_F(XmlReaderTest, AllocateAndCopyColumnValueRefusesNoTextAndLeavesUnknownTypes) {
  qvtest::LogCapture log(4);
  void *value = nullptr;
  int32_t size = 0;
  EXPECT_EQ(AllocateAndCopyColumnValue(&value, &size, NOR_SQL_INT, nullptr), FALSE);
  EXPECT_TRUE(log.has("TRACE", "value parameter in AllocateAndCopyColumnValue is NULL \n"));

  // A recognisable pointer and size, so the test can see that neither is overwritten.
  int marker = 0;
  value = &marker;
  size = 77;
  EXPECT_EQ(AllocateAndCopyColumnValue(&value, &size, NOR_SQL_NOT_SUPPORTED_TYPE, "text"), TRUE);
  EXPECT_EQ(value, &marker);
  EXPECT_EQ(size, 77);
}

// The parent's reference "Parent:ID:1" goes through the generator once and becomes 500. Each child
// takes the column defaults, then the parent's key values override them, and its own attributes
// override both. The second parent has no REGION, so its child keeps the default 1.
TEST_F(XmlReaderTest, ChildrenTakeDefaultsThenInheritedKeys) {
  SetIdentifierGenerator(parent_sequence);
  ASSERT_EQ(load("<Root>\n"
                 "  <Parent ID=\"Parent:ID:1\" NAME=\"p\" REGION=\"3\">\n"
                 "    <Child CHILD_ID=\"10\"/>\n"
                 "    <Child CHILD_ID=\"11\" REGION=\"4\" LEVEL=\"2\"/>\n"
                 "  </Parent>\n"
                 "  <Parent ID=\"8\">\n"
                 "    <Child CHILD_ID=\"12\" NOTE=\"n\"/>\n"
                 "  </Parent>\n"
                 "</Root>"),
            TRUE);
  EXPECT_EQ(text_of("Parent", 0, "ID"), "500/4");
  // The inherited reference is the identifier the parent received.
  EXPECT_EQ(text_of("Child", 0, "PARENT_ID"), "500/4");
  EXPECT_EQ(text_of("Child", 0, "REGION"), "3/4");  // inherited, over the default 1
  EXPECT_EQ(text_of("Child", 0, "LEVEL"), "7/4");   // default
  EXPECT_EQ(text_of("Child", 1, "PARENT_ID"), "500/4");
  EXPECT_EQ(text_of("Child", 1, "REGION"), "4/4");
  EXPECT_EQ(text_of("Child", 1, "LEVEL"), "2/4");
  EXPECT_EQ(text_of("Child", 2, "PARENT_ID"), "8/4");
  EXPECT_EQ(text_of("Child", 2, "REGION"), "1/4");  // no ancestor gives one
  EXPECT_EQ(text_of("Child", 2, "NOTE"), "n/1");
  EXPECT_EQ(g_generated, 1);
}

// The expected string fixes both the order and the count of the key trace lines gathered while one
// Child row is read. Lines are split on newlines, and a last line without one runs to the end.
TEST_F(XmlReaderTest, KeyRecordsAreTracedAsTheyAreCollected) {
  qvtest::LogCapture log(4);
  ASSERT_EQ(load("<Root><Child CHILD_ID=\"1\"/></Root>"), TRUE);
  std::string keys;
  std::string messages = log.messages();
  for (size_t start = 0; start < messages.size();) {
    size_t end = messages.find('\n', start);
    if (end == std::string::npos) end = messages.size();
    std::string line = messages.substr(start, end - start);
    // rfind with position 0 matches only at the start, so this is a prefix test.
    if (line.rfind("Column Name", 0) == 0 || line.rfind("Ref Column", 0) == 0 || line.rfind("Tablename", 0) == 0 ||
        line.rfind("Primary key", 0) == 0 || line.rfind("Foreign key", 0) == 0 || line.rfind("****", 0) == 0) {
      keys += line + "|";
    }
    start = end + 1;
  }
  EXPECT_EQ(keys,
            "Column Name : PARENT_ID|Ref Column  : ID|Tablename : Parent|"
            "Primary key : CHILD_ID|Foreign key Constraints|********************************|"
            "Column Name : PARENT_ID|"
            "Primary key : PARENT_ID|Foreign key Constraints|********************************|"
            "Column Name : PARENT_ID|"
            "Primary key : REGION|Foreign key Constraints|********************************|"
            "Column Name : PARENT_ID|");
}

// Looking downward from a child for a parent key skips the element's first child node. With
// indentation that node is white space, so the Parent is found. Without it, the first Parent (6)
// is passed over for the second (7), and a lone Parent gives NULL. In the last case the search
// goes past " " to ParameterList, then past its " " to the Parent with ID 9.
TEST_F(XmlReaderTest, DownwardSearchSkipsTheFirstChildNode) {
  // Indented: the first child node is white space, the parent is found.
  ASSERT_EQ(load("<Root><Child CHILD_ID=\"1\">\n  <Parent ID=\"5\"/>\n</Child></Root>"), TRUE);
  EXPECT_EQ(text_of("Child", 0, "PARENT_ID"), "5/4");
  // Without white space the first parent is never examined; the second is.
  ASSERT_EQ(load("<Root><Child CHILD_ID=\"2\"><Parent ID=\"6\"/><Parent ID=\"7\"/></Child></Root>"), TRUE);
  EXPECT_EQ(text_of("Child", 1, "PARENT_ID"), "7/4");
  ASSERT_EQ(load("<Root><Child CHILD_ID=\"3\"><Parent ID=\"8\"/></Child></Root>"), TRUE);
  EXPECT_EQ(text_of("Child", 2, "PARENT_ID"), "NULL/0");
  // The search goes on at the second child of the second child.
  ASSERT_EQ(load("<Root><Child CHILD_ID=\"4\"> <ParameterList> <Parent ID=\"9\"/></ParameterList></Child></Root>"),
            TRUE);
  EXPECT_EQ(text_of("Child", 3, "PARENT_ID"), "9/4");
}

// A reference text maps to one identifier wherever it appears. The first use, in AllTypes, asks
// the generator for 500, and every later "Parent:ID:1" reuses it. "Parent:ID:2" makes the second
// call and gets 501, so the generator is called twice.
TEST_F(XmlReaderTest, OneReferenceTextGivesOneIdentifierAcrossTables) {
  SetIdentifierGenerator(parent_sequence);
  ASSERT_EQ(load("<Root>"
                 "<AllTypes C_INT=\"Parent:ID:1\" C_ULONG=\"Parent:ID:1\"/>"
                 "<Child CHILD_ID=\"1\" PARENT_ID=\"Parent:ID:1\"/>"
                 "<Parent ID=\"Parent:ID:1\"/>"
                 "<Parent ID=\"Parent:ID:2\"/>"
                 "</Root>"),
            TRUE);
  EXPECT_EQ(text_of("AllTypes", 0, "C_INT"), "500/4");
  EXPECT_EQ(text_of("AllTypes", 0, "C_ULONG"), "500/8");  // 64-bit column: 8 bytes
  EXPECT_EQ(text_of("Child", 0, "PARENT_ID"), "500/4");
  EXPECT_EQ(text_of("Parent", 0, "ID"), "500/4");
  EXPECT_EQ(text_of("Parent", 1, "ID"), "501/4");
  EXPECT_EQ(g_generated, 2);
}

// The walk goes from Child.PARENT_ID over its foreign key to Parent.ID and its ParentSeq
// generator, giving 500. The later "Parent:ID:7" in Parent takes the same 500 without another
// call.
TEST_F(XmlReaderTest, ReferencesFollowForeignKeysToAGenerator) {
  SetIdentifierGenerator(parent_sequence);
  // Child.PARENT_ID has no generator; its foreign key leads to Parent.ID,
  // whose identifier then also answers for Parent:ID:7.
  ASSERT_EQ(load("<Root><AllTypes C_INT=\"Child:PARENT_ID:7\"/><Parent ID=\"Parent:ID:7\"/></Root>"), TRUE);
  EXPECT_EQ(text_of("AllTypes", 0, "C_INT"), "500/4");
  EXPECT_EQ(text_of("Parent", 0, "ID"), "500/4");
  EXPECT_EQ(g_generated, 1);
}

// When no generator is reached, the number after the last colon is stored: "…:42" gives 42 and
// "Loop:ID:-3" gives -3. A reference ending in a colon stores -1, and the generator is never
// called.
TEST_F(XmlReaderTest, WithoutAGeneratorTheWrittenNumberIsTheIdentifier) {
  SetIdentifierGenerator(parent_sequence);
  // No generator along Child.CHILD_ID, nor along the key that refers to
  // itself (the walk ends where it began).
  ASSERT_EQ(load("<Root><AllTypes C_INT=\"Child:CHILD_ID:42\" C_ULONG=\"Loop:ID:9\" C_TINYINT=\"Child:CHILD_ID:\"/>"
                 "<Child CHILD_ID=\"Child:CHILD_ID:42\" LEVEL=\"Loop:ID:-3\"/></Root>"),
            TRUE);
  EXPECT_EQ(text_of("AllTypes", 0, "C_INT"), "42/4");
  EXPECT_EQ(text_of("AllTypes", 0, "C_ULONG"), "9/8");
  EXPECT_EQ(text_of("AllTypes", 0, "C_TINYINT"), "-1/4");  // no number written
  EXPECT_EQ(text_of("Child", 0, "CHILD_ID"), "42/4");
  EXPECT_EQ(text_of("Child", 0, "LEVEL"), "-3/4");
  EXPECT_EQ(g_generated, 0);
}

// A reference with an empty table or column logs once per attribute, three times here. The column
// then gets only its default: LEVEL 7, REGION 1 rather than the parent's 3, and PARENT_ID stays
// NULL, not the parent's 8.
TEST_F(XmlReaderTest, AReferenceWithoutTableAndColumnFallsBackToTheDefaultOnly) {
  qvtest::LogCapture log(2);
  ASSERT_EQ(load("<Root><Parent ID=\"8\" REGION=\"3\">"
                 "<Child CHILD_ID=\"1\" LEVEL=\"::5\" PARENT_ID=\"::5\" REGION=\":x:\"/>"
                 "</Parent></Root>"),
            TRUE);
  EXPECT_EQ(text_of("Child", 0, "LEVEL"), "7/4");         // default
  EXPECT_EQ(text_of("Child", 0, "PARENT_ID"), "NULL/0");  // the parent's 8 is not taken
  EXPECT_EQ(text_of("Child", 0, "REGION"), "1/4");        // default, not the parent's 3
  EXPECT_EQ(log.messages(), "Unable to get Column details for AutoID generation \n"
                            "Unable to get Column details for AutoID generation \n"
                            "Unable to get Column details for AutoID generation \n");
}

// No generator is set, so a NEXT_STATEMENT_ID reference stores its written number, 0 or 3. The
// second document shows that a root attribute counts as an ancestor key: its 9 replaces the 0.
TEST_F(XmlReaderTest, NextStatementReferenceNumberedZeroStoresZero) {
  ASSERT_EQ(load("<Root>"
                 "<Workflow_Statements STATEMENT_ID=\"1\" NEXT_STATEMENT_ID=\"Workflow_Statements:STATEMENT_ID:0\"/>"
                 "<Workflow_Statements STATEMENT_ID=\"2\" NEXT_STATEMENT_ID=\"Workflow_Statements:STATEMENT_ID:3\"/>"
                 "</Root>"),
            TRUE);
  EXPECT_EQ(text_of("Workflow_Statements", 0, "NEXT_STATEMENT_ID"), "0/4");
  EXPECT_EQ(text_of("Workflow_Statements", 1, "NEXT_STATEMENT_ID"), "3/4");
  // An inherited key value wins over the 0.
  ASSERT_EQ(load("<Root NEXT_STATEMENT_ID=\"9\">"
                 "<Workflow_Statements STATEMENT_ID=\"3\" NEXT_STATEMENT_ID=\"Workflow_Statements:STATEMENT_ID:0\"/>"
                 "</Root>"),
            TRUE);
  EXPECT_EQ(text_of("Workflow_Statements", 2, "NEXT_STATEMENT_ID"), "9/4");
}

// Loop elements nested three deep make three rows, and the third has no ID. A reference into Loop
// stores its written 4, because the self-referring key ends the walk without a generator.
TEST_F(XmlReaderTest, KeysThatReferToTheirOwnTableEnd) {
  ASSERT_EQ(load("<Root><Loop><Loop><Loop/></Loop></Loop><AllTypes C_INT=\"Loop:ID:4\"/></Root>"), TRUE);
  EXPECT_EQ(row_count("Loop"), 3);
  EXPECT_EQ(text_of("Loop", 2, "ID"), "NULL/0");
  EXPECT_EQ(text_of("AllTypes", 0, "C_INT"), "4/4");
}

// Refused documents: every one fails with the parse error and adds no row.
TEST_F(XmlReaderTest, UnsafeOrMalformedDocumentsAreRefusedWithoutReadingAnything) {
  // Holds the named pipe. The scripted server below collects any request made to the entity URL.
  qvtest::TempDir folder;
  // A named pipe holding one byte: reading it would consume the byte (and a
  // reader that opened it would see it).
  const std::string pipe = folder / "secret";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Opening read-write and non-blocking returns at once, without waiting for another end, and
  // keeps the pipe alive for the FIONREAD check at the end.
  const int pipe_fd = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(pipe_fd, 0);
  ASSERT_EQ(write(pipe_fd, "X", 1), 1);
  qvtest::ScriptedHttpServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/entity";

  // Builds ten entities in which each l_i is ten references to l_(i-1). &l9; therefore expands to
  // 10^9 copies of "lol", which is 3×10^9 characters.
  std::string laughs = "<!DOCTYPE Root [<!ENTITY l0 \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  // One 10 000-character entity referenced 2000 times in an attribute expands to 20 000 000
  // characters from a document of about 20 KB.
  std::string quadratic = "<!DOCTYPE Root [<!ENTITY big \"" + std::string(10000, 'x') + "\">]><Root><Parent NAME=\"";
  for (int i = 0; i < 2000; ++i) quadratic += "&big;";
  quadratic += "\"/></Root>";

  // The documents are: two unclosed ones, an empty one, external entities on the pipe (in content
  // and in an attribute), on the URL (general and parameter), an unparsed NDATA entity, and the
  // two expansions above in an attribute and in content.
  const std::string documents[] = {
      "<Root><Parent ID=\"1\"></Root>",
      "<Root><Parent ID=\"1\"/>",
      "",
      "<!DOCTYPE Root [<!ENTITY x SYSTEM \"" + pipe + "\">]><Root><Parent ID=\"1\">&x;</Parent></Root>",
      "<!DOCTYPE Root [<!ENTITY x SYSTEM \"" + pipe + "\">]><Root><Parent NAME=\"&x;\"/></Root>",
      "<!DOCTYPE Root [<!ENTITY x SYSTEM \"" + url + "\">]><Root><Parent ID=\"1\">&x;</Parent></Root>",
      "<!DOCTYPE Root [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><Root><Parent ID=\"1\"/></Root>",
      "<!DOCTYPE Root [<!ENTITY x SYSTEM \"" + pipe + "\" NDATA gif>]><Root><Parent ID=\"1\"/></Root>",
      laughs + "]><Root><Parent NAME=\"&l9;\"/></Root>",
      laughs + "]><Root><Parent ID=\"1\">&l9;</Parent></Root>",
      quadratic,
  };
  // Each document gets its own capture, so the messages checked belong to that document alone.
  for (const std::string &document : documents) {
    qvtest::LogCapture log(2);
    EXPECT_EQ(load(document), FALSE) << document.substr(0, 120);
    // The parser's own messages or the refusal's reason, then the parse error.
    const std::string messages = log.messages();
    // Guards the substr below against a log shorter than the parse error.
    ASSERT_GE(messages.size(), std::strlen(kParseError));
    EXPECT_EQ(messages.substr(messages.size() - std::strlen(kParseError)), kParseError) << messages;
    // Anything logged before the parse error must be zero or more whole lines that begin with "XML
    // ".
    EXPECT_TRUE(std::regex_match(messages.substr(0, messages.size() - std::strlen(kParseError)),
                                 std::regex("(XML [^\n]*\n)*")))
        << messages;
  }
  // After all documents: no rows in any table, no request to the server, and the pipe's one byte
  // still unread.
  EXPECT_EQ(total_rows(), 0);
  EXPECT_TRUE(server.requests().empty());
  int waiting = 0;
  ASSERT_EQ(ioctl(pipe_fd, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 1);
  close(pipe_fd);
}

// Rows that arrive through an internal entity are never skipped in silence:
// such a document is refused. An entity of text in element content is text,
// which the reader ignores anyway.
TEST_F(XmlReaderTest, ElementsInsideEntitiesRefuseTheDocument) {
  // Element markup that reaches the document through an entity refuses the whole document. This
  // holds when the entity is nested one level deeper (out → in) inside a row.
  const char *refused[] = {
      "<!DOCTYPE r [<!ENTITY rows \"<Parent ID='9'/>\">]><r>&rows;<Parent ID='1'/></r>",
      "<!DOCTYPE r [<!ENTITY in \"<Parent ID='9'/>\"><!ENTITY out \"&in;\">]><r><Parent ID='1'>&out;</Parent></r>",
  };
  for (const char *document : refused) {
    qvtest::LogCapture log(2);
    EXPECT_EQ(load(document), FALSE) << document;
    EXPECT_TRUE(log.has("ERROR", "XML document refused: elements inside entities are not read\n")) << document;
    EXPECT_TRUE(log.has("ERROR", kParseError)) << document;
    EXPECT_EQ(total_rows(), 0) << document;
  }
  // An entity holding only text is accepted in both places, and the one Parent row is read.
  ASSERT_EQ(load("<!DOCTYPE r [<!ENTITY t \"some text\">]><r>&t;<Parent ID='1'>&t;</Parent></r>"), TRUE);
  EXPECT_EQ(row_count("Parent"), 1);
}

// Attribute texts built from many entity references take time in proportion
// to their length, however many pieces they have.
TEST_F(XmlReaderTest, ManyEntityReferencesInAnAttributeReadInLinearTime) {
  // 300 000 references to a 10-character entity make a 3 000 000-character NAME. text_of therefore
  // ends with "/3000000", starting exactly at offset 3 000 000. The ten-second bound leaves room
  // on a slow machine while failing on time that grows with the square of the piece count.
  std::string document = "<!DOCTYPE Root [<!ENTITY a \"0123456789\">]><Root><Parent NAME=\"";
  for (int i = 0; i < 300000; ++i) document += "&a;";
  document += "\"/></Root>";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(load(document), TRUE);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  const std::string name = text_of("Parent", 0, "NAME");
  EXPECT_EQ(name.substr(0, 20), "01234567890123456789");
  EXPECT_EQ(name.substr(3000000), "/3000000");
}

// libxml2's own messages go to the log, never to standard error.
TEST_F(XmlReaderTest, ParserMessagesGoToTheLogNotToStandardError) {
  // Both documents make libxml2 report a problem. The load result is ignored, and only where the
  // report goes is checked.
  const std::string bad_bytes = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><Root><Parent NAME=\"\x82\xff\x81\"/></Root>";
  const std::string mismatch = "<Root><Parent ID=\"1\"></Root>";
  for (const std::string &document : {bad_bytes, mismatch}) {
    qvtest::LogCapture log(2);
    // Everything written to standard error during the load is captured, and it must be empty.
    testing::internal::CaptureStderr();
    load(document);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, "");
    EXPECT_TRUE(log.has("ERROR", "XML parser: ")) << log.messages();
  }
}

// The DOCTYPE names a DTD on the local server, and the server must see no request. The predefined
// &amp; and the character reference &#x41; are still resolved, giving "a&bA" with size 4.
TEST_F(XmlReaderTest, AnExternalDtdIsNeverFetched) {
  qvtest::ScriptedHttpServer server;
  const std::string xml = "<!DOCTYPE Root SYSTEM \"http://127.0.0.1:" + std::to_string(server.port()) +
                          "/tables.dtd\"><Root><Parent ID=\"1\" NAME=\"a&amp;b&#x41;\"/></Root>";
  ASSERT_EQ(load(xml), TRUE);
  EXPECT_EQ(text_of("Parent", 0, "NAME"), "a&bA/4");
  EXPECT_TRUE(server.requests().empty());
}

// Entities nest: greeting expands to "hi " plus who's "Ann & Bo". With the "!", the value is 12
// characters.
TEST_F(XmlReaderTest, InternalEntitiesAreResolvedInAttributes) {
  ASSERT_EQ(load("<!DOCTYPE Root [<!ENTITY who \"Ann &amp; Bo\"><!ENTITY greeting \"hi &who;\">]>"
                 "<Root><Parent ID=\"1\" NAME=\"&greeting;!\"/></Root>"),
            TRUE);
  EXPECT_EQ(text_of("Parent", 0, "NAME"), "hi Ann & Bo!/12");
}

// The good file adds row 3. The bad file adds row 4 before Nowhere stops it, so Parent ends with 2
// rows.
TEST_F(XmlReaderTest, FileEntryPointReadsAndReportsFailures) {
  qvtest::TempDir folder;
  const std::string good = folder / "good.xml";
  const std::string bad = folder / "bad.xml";
  std::ofstream(good) << "<?xml version=\"1.0\"?>\n<Root>\n  <Parent ID=\"3\"/>\n</Root>\n";
  std::ofstream(bad) << "<Root><Parent ID=\"4\"/><Nowhere/></Root>";
  EXPECT_EQ(ConstructTableDataFromXMLFile(good.c_str()), TRUE);
  EXPECT_EQ(text_of("Parent", 0, "ID"), "3/4");
  {
    qvtest::LogCapture log(2);
    EXPECT_EQ(ConstructTableDataFromXMLFile(bad.c_str()), FALSE);
    EXPECT_EQ(log.messages(), std::string(kRowError) + "Cannot construct table data from XML file.\n");
  }
  qvtest::LogCapture log(2);
  // A missing file and a null path each log only the parse error.
  EXPECT_EQ(ConstructTableDataFromXMLFile((folder / "missing.xml").c_str()), FALSE);
  EXPECT_EQ(ConstructTableDataFromXMLFile(nullptr), FALSE);
  EXPECT_EQ(log.messages(), std::string(kParseError) + kParseError);
  EXPECT_EQ(row_count("Parent"), 2);
}

// The node entry point reads the elements below the node it is given. Only the Parent inside Outer
// becomes a row, not the sibling with ID 2. It returns the reference map (reference text to
// int32_t identifier), which the caller frees with FreeIDMap.
TEST_F(XmlReaderTest, NodeEntryPointReadsBelowTheElementAndHandsOverTheMap) {
  SetIdentifierGenerator(parent_sequence);
  const std::string xml = "<Root><Outer><Parent ID=\"Parent:ID:1\"/></Outer><Parent ID=\"2\"/></Root>";
  xmlDoc *document = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
  ASSERT_NE(document, nullptr);
  // The root has no white space, so its first child is Outer itself.
  xmlNode *outer = xmlDocGetRootElement(document)->children;

  HashTable *map = ConstructTableDataFromNode(document, outer);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(row_count("Parent"), 1);
  ASSERT_NE(HashGet(map, "Parent:ID:1"), nullptr);
  EXPECT_EQ(*static_cast<int32_t *>(HashGet(map, "Parent:ID:1")), 500);
  FreeIDMap(map);

  qvtest::LogCapture log(2);
  // Starting at the root makes Outer the first element read. Outer names no table, so the call
  // logs the row error and returns nullptr.
  EXPECT_EQ(ConstructTableDataFromNode(document, xmlDocGetRootElement(document)), nullptr);
  // A null document returns nullptr with only the node message.
  EXPECT_EQ(ConstructTableDataFromNode(nullptr, outer), nullptr);
  EXPECT_EQ(log.messages(), std::string(kRowError) + "Cannot construct table data from buffer node.\n" +
                                "Cannot construct table data from buffer node.\n");
  // The document is freed after the map, and only once both calls are done.
  xmlFreeDoc(document);
}

TEST_F(XmlReaderTest, DoNodeHoldsNameAndAttributesInOrder) {
  // Attributes are given out of alphabetical order, with an entity, an escaped ampersand and an
  // empty value.
  const std::string xml = "<!DOCTYPE r [<!ENTITY e \"E\">]><r><Item b=\"2\" a=\"x&amp;&e;\" empty=\"\"/></r>";
  xmlDoc *document = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
  ASSERT_NE(document, nullptr);
  // The first child of r is Item, because there is no white space before it.
  doNode *node = CreateDoNode(document, xmlDocGetRootElement(document)->children);
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->name, "Item");
  std::vector<std::string> pairs;
  for (const VectorNode *link = node->attributes->head; link != nullptr; link = link->next) {
    const auto *attribute = static_cast<const doAttribute *>(link->element);
    pairs.push_back(std::string(attribute->name) + "=" + attribute->value);
  }
  // Attributes keep document order, both references are resolved, and the empty attribute keeps an
  // empty value.
  EXPECT_EQ(pairs, (std::vector<std::string>{"b=2", "a=x&E", "empty="}));
  FreeDoNode(node);
  // The test also calls CreateDoNode with a null node, which returns nullptr, and FreeDoNode with
  // nullptr.
  EXPECT_EQ(CreateDoNode(document, nullptr), nullptr);
  FreeDoNode(nullptr);
  xmlFreeDoc(document);
}

}  // namespace
