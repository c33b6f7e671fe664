// Loading a table from an XML document against a bare libxml2 walk of the
// same buffer: 200,000 elements with four attributes each. The peer parses
// the buffer, visits every element and reads every attribute's text; ours
// parses it and builds a row per element. Both free their document inside
// the timing; freeing our table's rows is not timed.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <string>

#include "bench/bench_tables.h"
#include "bench/ratio_reporter.h"
#include "zorrel/store/xml_table_reader.h"

namespace {

constexpr const char *kTable = "XmlPeople";
constexpr int32_t kElements = 200000;

const std::string &document() {
  static const std::string text = [] {
    std::string xml = "<?xml version=\"1.0\"?>\n<People>\n";
    char line[160];
    for (int32_t i = 0; i < kElements; ++i) {
      const qvbench::PersonValues p = qvbench::person(i);
      std::snprintf(line, sizeof line, "  <%s ID=\"%d\" NAME=\"%s\" AGE=\"%d\" SCORE=\"%.2f\"/>\n", kTable, p.id,
                    p.name.c_str(), p.age, static_cast<double>(p.score));
      xml += line;
    }
    xml += "</People>\n";
    return xml;
  }();
  return text;
}

// Loads the document into a fresh table; false when that fails.
bool load_table() {
  qvbench::drop_table(kTable);
  const std::string &xml = document();
  return ConstructTableDataFromXMLBuffer(xml.data(), static_cast<int32_t>(xml.size())) == TRUE &&
         GetTableDataByName(kTable) != nullptr && GetTableDataByName(kTable)->rowCount == kElements;
}

// Parses the document and reads every attribute of every element; the
// number of attribute bytes read.
size_t bare_walk() {
  const std::string &xml = document();
  xmlDoc *parsed = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (parsed == nullptr) return 0;
  size_t bytes = 0;
  xmlNode *root = xmlDocGetRootElement(parsed);
  xmlNode *node = root->children;
  while (node != nullptr) {
    if (node->type == XML_ELEMENT_NODE) {
      for (xmlAttr *attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
        xmlChar *text = xmlNodeListGetString(parsed, attribute->children, 1);
        if (text != nullptr) bytes += std::strlen(reinterpret_cast<const char *>(text));
        xmlFree(text);
      }
      if (node->children != nullptr) {
        node = node->children;
        continue;
      }
    }
    while (node != root && node->next == nullptr) node = node->parent;
    if (node == root) break;
    node = node->next;
  }
  xmlFreeDoc(parsed);
  return bytes;
}

void BM_XmlTableLoad(benchmark::State &state) {
  if (GetTableDefn(kTable) == nullptr && !qvbench::create_people_table(kTable)) {
    state.SkipWithError("table could not be defined");
    return;
  }
  // A first load, not timed: warm runs are compared with warm runs.
  if (!load_table()) {
    state.SkipWithError("document could not be loaded");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    qvbench::drop_table(kTable);
    state.ResumeTiming();
    if (!load_table()) {
      state.SkipWithError("document could not be loaded");
      return;
    }
  }
  qvbench::drop_table(kTable);
  state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_XmlTableLoad)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_BareLibxml2Walk(benchmark::State &state) {
  if (bare_walk() == 0) {
    state.SkipWithError("document could not be parsed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(bare_walk());
  state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_BareLibxml2Walk)->Unit(benchmark::kMillisecond)->MinTime(3);

qvbench::RegisterRatio xml_load("BM_XmlTableLoad/min_time:3.000", "BM_BareLibxml2Walk/min_time:3.000", 2.0);

}  // namespace
