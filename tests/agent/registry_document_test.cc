/*
 * Tests the in-memory registry document: writing values as .reg text, parsing that text back, and
 * the lookup and key-creation rules on a parsed document. Values are set into an empty document
 * and serialized. Each one's first line and an 80-character line limit are checked, then the text
 * is reparsed and the value compared byte for byte.
 */
#include "platform/registry_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/agent/registry_test_support.h"

namespace {

using qvtest::utf16le;

// Splits a backslash path into key names, failing the current test if the path is rejected.
std::vector<std::string> key(const std::string &path) {
  std::vector<std::string> names;
  EXPECT_TRUE(plat::split_key_path(path, &names));
  return names;
}

// Parses text into a document, reporting the line and reason of any parse failure in the test
// output.
plat::RegistryDocument parse(const std::string &text) {
  plat::RegistryDocument document;
  plat::RegistryParseError error;
  EXPECT_TRUE(plat::parse_registry_file(text, &document, &error)) << "line " << error.line << ": " << error.reason;
  return document;
}

TEST(RegistryDocumentTest, EveryValueIsWrittenInAFormThatReadsBackTheSame) {
  std::vector<std::uint8_t> long_binary;
  // 200 bytes stepping by 7 (wrapping at 256) force the hex form onto several continuation lines.
  for (int i = 0; i < 200; ++i) long_binary.push_back(static_cast<std::uint8_t>(i * 7));
  struct Case {
    plat::RegistryValue value;
    std::string first_line;  // the value's first line in the file
  };
  // Texts with a newline, no terminator, an extra terminator or a lone surrogate fall back to
  // hex(1). A DWORD that is not 4 bytes long falls back to hex(4), and an unknown type to hex with
  // its number written in hex.
  const Case cases[] = {
      {{"Path \"quoted\" \\ name", plat::kRegSz, utf16le(u"C:\\dir\\\"x\"")},
       R"("Path \"quoted\" \\ name"="C:\\dir\\\"x\"")"},
      {{"", plat::kRegDword, {0x00, 0x0c, 0x00, 0x00}}, "@=dword:00000c00"},
      {{"Größe", plat::kRegSz, utf16le(u"значение")}, "\"Größe\"=\"значение\""},
      // Texts the quoted form cannot carry keep their exact bytes as hex(1).
      {{"Lines", plat::kRegSz, utf16le(u"a\nb")}, "\"Lines\"=hex(1):61,00,0a,00,62,00,00,00"},
      {{"NoEnd", plat::kRegSz, {0x61, 0x00}}, "\"NoEnd\"=hex(1):61,00"},
      {{"Inner", plat::kRegSz, utf16le(u"a", 2)}, "\"Inner\"=hex(1):61,00,00,00,00,00"},
      {{"Surrogate", plat::kRegSz, {0x00, 0xd8, 0x00, 0x00}}, "\"Surrogate\"=hex(1):00,d8,00,00"},
      {{"Odd", plat::kRegDword, {1, 2, 3}}, "\"Odd\"=hex(4):01,02,03"},
      {{"Nothing", 0x12345678, {}}, "\"Nothing\"=hex(12345678):"},
      {{"Blob", plat::kRegBinary, long_binary}, "\"Blob\"=hex:00,07,0e,15,1c,23,2a,31,38,3f,46,4d,54,5b,62,69,70,77,7e,85,8c,93,\\"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value.name);
    plat::RegistryDocument document = plat::empty_registry_document();
    plat::registry_set_value(&document, key("HKEY_LOCAL_MACHINE\\Software\\Test"), c.value.name, c.value.type,
                             c.value.data);
    const std::string text = plat::serialize_registry_document(document);
    // Each expected first line must stand as a whole line of the output.
    EXPECT_NE(text.find("\n" + c.first_line + "\n"), std::string::npos) << text;
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      // No line may exceed 80 characters; the long blob wraps with trailing backslashes.
      EXPECT_LE(end - start, 80u);
    }
    const plat::RegistryDocument reread = parse(text);
    // The key is looked up in other case to show that key names match case-insensitively.
    const plat::RegistryValue *read =
        plat::registry_find_value(reread, key("HKEY_LOCAL_MACHINE\\SOFTWARE\\TEST"), c.value.name);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read, c.value);
  }
}

TEST(RegistryDocumentTest, KeysAndValuesFollowTheRegistrysRules) {
  // The input has a UTF-8 byte-order mark, uppercase HEX and DWORD prefixes, spaces around = and
  // commas, and a continuation line, and the parser accepts all of them.
  const plat::RegistryDocument document = parse(
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Software\\A\\B]\n"
      "\"X\" = HEX(2):41 , 00 ,\\\n"
      "   00,00\n"
      "\"Y\"=DWORD:0000000A\n"
      "\n"
      "[hkey_local_machine\\software\\a\\b]\n"
      "\"x\"=\"later\"\n");
  // A parent named by no section exists through its child.
  EXPECT_TRUE(plat::registry_key_exists(document, key("HKEY_LOCAL_MACHINE\\SOFTWARE\\a")));
  EXPECT_FALSE(plat::registry_key_exists(document, key("HKEY_LOCAL_MACHINE\\Software\\A\\C")));
  // A key named twice takes the later definition of a value.
  const std::vector<plat::RegistryValue> values =
      plat::registry_key_values(document, key("HKEY_LOCAL_MACHINE\\Software\\A\\B"));
  // The second section for the same key replaces X's type and data but keeps its first spelling,
  // so X, once hex(2), is now REG_SZ "later".
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0], (plat::RegistryValue{"X", plat::kRegSz, utf16le(u"later")}));
  EXPECT_EQ(values[1], (plat::RegistryValue{"Y", plat::kRegDword, {10, 0, 0, 0}}));

  // Creating a key below an existing one adds it after its parent's subtree,
  // spelled as the file spells the existing part.
  plat::RegistryDocument edited = document;
  EXPECT_TRUE(plat::registry_create_key(&edited, key("HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\NEW\\LEAF")));
  // A key that already exists, in any case, gives false and adds nothing.
  EXPECT_FALSE(plat::registry_create_key(&edited, key("HKEY_LOCAL_MACHINE\\software\\a\\new")));
  // Only new sections are appended, so the text past the old length shows exactly what was added:
  // one section per created key, parent first.
  EXPECT_EQ(plat::serialize_registry_document(edited).substr(plat::serialize_registry_document(document).size()),
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software\\A\\NEW]\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software\\A\\NEW\\LEAF]\n"
            "\n");
}

}  // namespace
