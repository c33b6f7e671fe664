// The row of one element: its table, the key values it inherits from the
// elements around it, and each column's value from its attributes, the
// column's default or an inherited key.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "zorrel/runtime/copy_helpers.h"
#include "zorrel/runtime/date_time.h"
#include "runtime/format_scan.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/text.h"
#include "zorrel/store/column_value.h"
#include "store/table_internal.h"
#include "zorrel/store/table_model.h"
#include "store/xml_table_internal.h"

namespace zorrel::xml_tables {

namespace {

bool same_name(const char *a, const char *b) { return CompareStringsNoCase(a, b) == 0; }

const char *text_or_empty(const char *text) { return text != nullptr ? text : ""; }

// The value a row inherits for one of its foreign keys.
struct ForeignKeyRecord {
  std::string refTable;
  std::string refColumn;
  std::string localColumn;
  std::optional<std::string> value;
};

// The value a row inherits for a primary-key column that is not the local
// column of one of its foreign keys.
struct PrimaryKeyRecord {
  std::string column;
  std::optional<std::string> value;
};

bool has_foreign_keys(const TableDefn *definition) {
  return definition->constraints != nullptr && definition->constraints->foreignKeys != nullptr &&
         definition->constraints->foreignKeys->head != nullptr;
}

std::vector<ForeignKeyRecord> collect_foreign_keys(const TableDefn *definition) {
  std::vector<ForeignKeyRecord> records;
  if (!has_foreign_keys(definition)) return records;
  for (const VectorNode *link = definition->constraints->foreignKeys->head; link != nullptr; link = link->next) {
    const auto *key = static_cast<const ForeignKeyDefn *>(link->element);
    if (key == nullptr) continue;
    LogTrace("Column Name : %s\n", text_or_empty(key->localColumn));
    LogTrace("Ref Column  : %s\n", text_or_empty(key->refColumn));
    LogTrace("Tablename : %s\n", text_or_empty(key->refTable));
    records.push_back({text_or_empty(key->refTable), text_or_empty(key->refColumn),
                       text_or_empty(key->localColumn), std::nullopt});
  }
  return records;
}

std::vector<PrimaryKeyRecord> collect_primary_keys(const TableDefn *definition) {
  std::vector<PrimaryKeyRecord> records;
  const ConstraintDefn *constraints = definition->constraints;
  if (constraints == nullptr || constraints->primaryKeyColumns == nullptr) return records;
  const bool foreign_keys = has_foreign_keys(definition);
  for (int32_t i = 0; i < constraints->primaryKeyCount; ++i) {
    const char *column = text_or_empty(constraints->primaryKeyColumns[i]);
    LogTrace("Primary key : %s\n\n", column);
    bool local_of_foreign_key = false;
    if (foreign_keys) {
      LogTrace("Foreign key Constraints\n");
      LogTrace("********************************\n");
      for (const VectorNode *link = constraints->foreignKeys->head; link != nullptr; link = link->next) {
        const auto *key = static_cast<const ForeignKeyDefn *>(link->element);
        if (key == nullptr) continue;
        LogTrace("Column Name : %s\n", text_or_empty(key->localColumn));
        if (same_name(key->localColumn, column)) {
          local_of_foreign_key = true;
          break;
        }
      }
    }
    if (!local_of_foreign_key) records.push_back({column, std::nullopt});
  }
  return records;
}

struct FreeDeleter {
  void operator()(char *text) const { std::free(text); }
};
using BuiltText = std::unique_ptr<char, FreeDeleter>;

// The text of an attribute with entities substituted: for the usual lone
// text child a pointer into the document, otherwise a copy kept in `built`.
const char *attribute_text(xmlDoc *document, const xmlAttr *attribute, BuiltText &built) {
  const xmlNode *first = attribute->children;
  if (first == nullptr) return "";
  if (first->next == nullptr && first->type == XML_TEXT_NODE) {
    return first->content != nullptr ? reinterpret_cast<const char *>(first->content) : "";
  }
  built.reset(AttributeText(document, attribute));
  return built.get();
}

std::string attribute_value(xmlDoc *document, const xmlAttr *attribute) {
  BuiltText built;
  return attribute_text(document, attribute, built);
}

// The value of the last attribute of the element named `name`, if any.
std::optional<std::string> last_attribute_named(xmlDoc *document, const xmlNode *element, const char *name) {
  const xmlAttr *match = nullptr;
  for (const xmlAttr *attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
    if (same_name(NameOf(attribute), name)) match = attribute;
  }
  if (match == nullptr) return std::nullopt;
  return attribute_value(document, match);
}

std::optional<std::string> first_attribute_named(xmlDoc *document, const xmlNode *element, const char *name) {
  for (const xmlAttr *attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
    if (same_name(NameOf(attribute), name)) return attribute_value(document, attribute);
  }
  return std::nullopt;
}

// The second child node, where the downward search for key values goes on.
const xmlNode *second_child(const xmlNode *node) {
  return node->children != nullptr ? node->children->next : nullptr;
}

// Finds the key values the element being read inherits from its ancestors
// and, for foreign keys, from the elements below it.
class KeyResolver {
 public:
  KeyResolver(ReadContext &context, const xmlNode *element) : context_(context), element_(element) {}

  void resolve(std::vector<ForeignKeyRecord> &records) {
    for (const xmlNode *ancestor = element_->parent; ancestor != nullptr && ancestor->type == XML_ELEMENT_NODE;
         ancestor = ancestor->parent) {
      for (ForeignKeyRecord &record : records) {
        if (!record.value) record.value = last_attribute_named(context_.document, ancestor, record.refColumn.c_str());
      }
      for (ForeignKeyRecord &record : records) {
        if (!record.value && same_name(record.refTable.c_str(), NameOf(ancestor))) {
          record.value = from_table(NameOf(ancestor), record.refColumn);
        }
      }
    }
    for (ForeignKeyRecord &record : records) {
      if (!record.value) record.value = search_downwards(record);
    }
  }

  void resolve(std::vector<PrimaryKeyRecord> &records) {
    for (const xmlNode *ancestor = element_->parent; ancestor != nullptr && ancestor->type == XML_ELEMENT_NODE;
         ancestor = ancestor->parent) {
      for (PrimaryKeyRecord &record : records) {
        if (!record.value) record.value = last_attribute_named(context_.document, ancestor, record.column.c_str());
      }
    }
  }

 private:
  // The value the element being read inherits for the foreign key of
  // `table` whose local column is `localColumn`. A table already being
  // asked further up this question answers nothing, so that keys that
  // lead back to their own table end.
  std::optional<std::string> from_table(const char *table, const std::string &localColumn) {
    for (const std::string &asked : asking_) {
      if (same_name(asked.c_str(), table)) return std::nullopt;
    }
    const TableDefn *definition = GetTableDefn(table);
    if (definition == nullptr) return std::nullopt;
    std::vector<ForeignKeyRecord> records = collect_foreign_keys(definition);
    asking_.emplace_back(table);
    resolve(records);
    asking_.pop_back();
    for (ForeignKeyRecord &record : records) {
      if (same_name(record.localColumn.c_str(), localColumn.c_str())) return std::move(record.value);
    }
    return std::nullopt;
  }

  std::optional<std::string> search_downwards(const ForeignKeyRecord &record) {
    for (const xmlNode *node = second_child(element_); node != nullptr; node = second_child(node)) {
      if (node->type != XML_ELEMENT_NODE || !same_name(NameOf(node), record.refTable.c_str())) continue;
      std::optional<std::string> value = first_attribute_named(context_.document, node, record.refColumn.c_str());
      if (value) return value;
      return from_table(NameOf(node), record.refColumn);
    }
    return std::nullopt;
  }

  ReadContext &context_;
  const xmlNode *element_;
  std::vector<std::string> asking_;
};

int colon_count(const char *text) {
  int count = 0;
  for (const char *p = text; *p != '\0'; ++p) count += *p == ':';
  return count;
}

bool is_text_type(unsigned char type) {
  return type == NOR_SQL_CHAR || type == NOR_SQL_STANDARD_CHAR || type == NOR_SQL_TEXT || type == NOR_SQL_BLOB;
}

bool is_date_type(unsigned char type) {
  return type == NOR_SQL_DATE || type == NOR_SQL_TIME || type == NOR_SQL_DATETIME;
}

bool is_wide_integer(unsigned char type) {
  return type == NOR_SQL_LONG_INT || type == NOR_SQL_UNSIGNED_LONG_INT;
}

// The values and sizes arrays of a row being built, with the column of each
// position. Owns the arrays and values until release().
class RowValues {
 public:
  explicit RowValues(std::vector<ColumnDefn *> columns) : columns_(std::move(columns)) {
    const size_t count = columns_.empty() ? 1 : columns_.size();
    values_ = static_cast<void **>(std::calloc(count, sizeof(void *)));
    sizes_ = static_cast<int32_t *>(std::calloc(count, sizeof(int32_t)));
    if (values_ == nullptr || sizes_ == nullptr) {
      std::free(values_);
      std::free(sizes_);
      throw std::bad_alloc();
    }
  }
  ~RowValues() {
    if (values_ != nullptr) {
      for (size_t i = 0; i < columns_.size(); ++i) FreeColumnValue(values_[i], sizes_[i], type(i));
    }
    std::free(values_);
    std::free(sizes_);
  }
  RowValues(const RowValues &) = delete;
  RowValues &operator=(const RowValues &) = delete;

  size_t count() const { return columns_.size(); }
  ColumnDefn *column(size_t i) const { return columns_[i]; }
  unsigned char type(size_t i) const { return columns_[i] != nullptr ? columns_[i]->dataType : 0; }

  // Replaces the value at i, freeing the one held before.
  void replace(size_t i, void *value, int32_t size) {
    FreeColumnValue(values_[i], sizes_[i], type(i));
    values_[i] = value;
    sizes_[i] = size;
  }

  // The text converted to the column's type; nothing changes for types that
  // store no value.
  void convert(size_t i, unsigned char dataType, const char *text) {
    void *value = nullptr;
    int32_t size = 0;
    if (AllocateAndCopyColumnValue(&value, &size, dataType, text) != TRUE) throw std::bad_alloc();
    if (value != nullptr) replace(i, value, size);
  }

  // An identifier, in 8 bytes for 64-bit columns and 4 bytes otherwise.
  void set_identifier(size_t i, int32_t identifier) {
    void *value = nullptr;
    ZStatus status;
    if (is_wide_integer(type(i))) {
      const int64_t wide = identifier;
      status = AllocateAndCopyBytes(&value, &wide, sizeof wide);
      if (status == TRUE) replace(i, value, sizeof wide);
    } else {
      status = AllocateAndCopyBytes(&value, &identifier, sizeof identifier);
      if (status == TRUE) replace(i, value, sizeof identifier);
    }
    if (status != TRUE) throw std::bad_alloc();
  }

  void set_zero(size_t i) {
    const int32_t zero = 0;
    void *value = nullptr;
    if (AllocateAndCopyBytes(&value, &zero, sizeof zero) != TRUE) throw std::bad_alloc();
    replace(i, value, sizeof zero);
  }

  void set_default(size_t i) {
    const ColumnDefn *column = columns_[i];
    void *copy = zorrel::tables::CopyValue(column->defaultValue, column->defaultSize, column->dataType);
    if (copy == nullptr) throw std::bad_alloc();
    replace(i, copy, column->defaultSize);
  }

  // Hands the arrays over to a new row, and adds it to the table. False
  // when the table does not take it (the row is then freed).
  bool add_row(const char *table) {
    RowObject *row = CreateNewRowObject(values_, sizes_);
    if (row == nullptr) throw std::bad_alloc();
    if (AddNewRow(table, row) == TRUE) {
      values_ = nullptr;
      sizes_ = nullptr;
      return true;
    }
    // Values a failed append filled in are freed with the others.
    values_ = row->values;
    sizes_ = row->sizes;
    std::free(row);
    return false;
  }

 private:
  std::vector<ColumnDefn *> columns_;
  void **values_ = nullptr;
  int32_t *sizes_ = nullptr;
};

// Builds the values of one element's row.
class RowBuilder {
 public:
  RowBuilder(ReadContext &context, const TableDefn *definition, std::vector<ColumnDefn *> columns,
             const xmlNode *element, std::vector<ForeignKeyRecord> foreignKeys,
             std::vector<PrimaryKeyRecord> primaryKeys)
      : context_(context),
        definition_(definition),
        element_(element),
        foreign_keys_(std::move(foreignKeys)),
        primary_keys_(std::move(primaryKeys)),
        values_(std::move(columns)) {}

  RowValues &values() { return values_; }

  void fill() {
    const bool workflow = same_name(definition_->name, "Workflow_Statements");
    for (size_t i = 0; i < values_.count(); ++i) {
      ColumnDefn *column = values_.column(i);
      if (column == nullptr) continue;
      const Scan scan = scan_attributes(i, column, workflow);
      if (scan != Scan::kDone && column->defaultValue != nullptr) values_.set_default(i);
      if (scan == Scan::kEnded) inherit(i, column);
    }
  }

 private:
  enum class Scan {
    kEnded,       // no attribute made the column done
    kDone,        // an attribute gave the value
    kUnresolved,  // a reference without table or column part ended the scan
  };

  Scan scan_attributes(size_t i, ColumnDefn *column, bool workflow) {
    for (const xmlAttr *attribute = element_->properties; attribute != nullptr; attribute = attribute->next) {
      if (!same_name(NameOf(attribute), column->name)) continue;
      BuiltText built;
      const char *value = attribute_text(context_.document, attribute, built);
      if (colon_count(value) < 2) {
        values_.convert(i, column->dataType, value);
        return Scan::kDone;
      }
      if (workflow && same_name(column->name, "NEXT_STATEMENT_ID")) {
        const std::optional<std::string> third = ThirdReferencePart(value);
        if (third && *third == "0") {
          values_.set_zero(i);
          continue;
        }
      }
      return store_reference_form(i, column, value) ? Scan::kDone : Scan::kUnresolved;
    }
    return Scan::kEnded;
  }

  // A value with two or more colons: texts keep what follows the second
  // colon, dates are read whole, everything else is an identifier
  // reference. False when the reference cannot be resolved.
  bool store_reference_form(size_t i, ColumnDefn *column, const char *value) {
    const unsigned char type = column->dataType;
    if (is_text_type(type)) {
      const char *rest = std::strchr(std::strchr(value, ':') + 1, ':') + 1;
      values_.convert(i, NOR_SQL_CHAR, rest);
      return true;
    }
    if (is_date_type(type)) {
      values_.convert(i, type, value);
      return true;
    }
    const std::optional<int32_t> identifier = ResolveReference(context_, definition_, column, value);
    if (!identifier) return false;
    values_.set_identifier(i, *identifier);
    return true;
  }

  // The inherited key value of a column no attribute gave: the first
  // foreign key whose local column it is, else its primary-key record. An
  // inherited reference is resolved like an attribute's, so a child holds
  // the identifier its parent received.
  void inherit(size_t i, ColumnDefn *column) {
    const std::optional<std::string> *inherited = nullptr;
    for (const ForeignKeyRecord &record : foreign_keys_) {
      if (same_name(record.localColumn.c_str(), column->name)) {
        inherited = &record.value;
        break;
      }
    }
    if (inherited == nullptr) {
      for (const PrimaryKeyRecord &record : primary_keys_) {
        if (same_name(record.column.c_str(), column->name)) {
          inherited = &record.value;
          break;
        }
      }
    }
    if (inherited == nullptr || !*inherited) return;
    const char *text = (*inherited)->c_str();
    if (colon_count(text) < 2) {
      values_.convert(i, column->dataType, text);
    } else {
      store_reference_form(i, column, text);
    }
  }

  ReadContext &context_;
  const TableDefn *definition_;
  const xmlNode *element_;
  std::vector<ForeignKeyRecord> foreign_keys_;
  std::vector<PrimaryKeyRecord> primary_keys_;
  RowValues values_;
};

std::vector<ColumnDefn *> columns_of(const TableData *table) {
  std::vector<ColumnDefn *> columns;
  const Vector *list = table->tableDefn->columns;
  const VectorNode *link = list != nullptr ? list->head : nullptr;
  for (int32_t i = 0; i < table->columnCount; ++i) {
    columns.push_back(link != nullptr ? static_cast<ColumnDefn *>(link->element) : nullptr);
    if (link != nullptr) link = link->next;
  }
  return columns;
}

}  // namespace

bool ConstructElementRow(ReadContext &context, xmlNode *element) {
  const char *name = NameOf(element);
  TableData *table = GetTableDataByName(name);
  if (table == nullptr) {
    CreateTable(name);
    table = GetTableDataByName(name);
  }
  if (table == nullptr || table->kind != TABLE_KIND_TABLE || table->tableDefn == nullptr) {
    // Containers group rows without being rows themselves.
    return std::strstr(name, "List") != nullptr;
  }
  const TableDefn *definition = table->tableDefn;
  KeyResolver resolver(context, element);
  std::vector<ForeignKeyRecord> foreign_keys = collect_foreign_keys(definition);
  resolver.resolve(foreign_keys);
  std::vector<PrimaryKeyRecord> primary_keys = collect_primary_keys(definition);
  resolver.resolve(primary_keys);

  RowBuilder builder(context, definition, columns_of(table), element, std::move(foreign_keys),
                     std::move(primary_keys));
  builder.fill();
  return builder.values().add_row(name);
}

}  // namespace zorrel::xml_tables

ZStatus AllocateAndCopyColumnValue(void **value, int32_t *size, unsigned char dataType, const char *text) {
  if (text == nullptr) {
    LogTrace("value parameter in AllocateAndCopyColumnValue is NULL \n");
    return FALSE;
  }
  if (value == nullptr || size == nullptr) return FALSE;
  void *made = nullptr;
  int32_t made_size = 0;
  try {
    switch (dataType) {
      case NOR_SQL_TINYINT:
      case NOR_SQL_UNSIGNED_TINYINT:
      case NOR_SQL_SMALLINT:
      case NOR_SQL_UNSIGNED_SMALLINT:
      case NOR_SQL_INT:
      case NOR_SQL_UNSIGNED_INT: {
        const int32_t number = ParseInteger(text);
        if (AllocateAndCopyBytes(&made, &number, sizeof number) != TRUE) return FALSE;
        made_size = sizeof number;
        break;
      }
      case NOR_SQL_LONG_INT:
      case NOR_SQL_UNSIGNED_LONG_INT: {
        const int64_t number = ParseInteger64(text);
        if (AllocateAndCopyBytes(&made, &number, sizeof number) != TRUE) return FALSE;
        made_size = sizeof number;
        break;
      }
      case NOR_SQL_FLOAT:
      case NOR_SQL_DOUBLE:
      case NOR_SQL_REAL: {
        const double number = ParseDouble(text);
        if (AllocateAndCopyBytes(&made, &number, sizeof number) != TRUE) return FALSE;
        made_size = sizeof number;
        break;
      }
      // Exact numbers and large objects keep their text, as they are kept
      // when fetched from a database.
      case NOR_SQL_DECIMAL:
      case NOR_SQL_NUMERIC:
      case NOR_SQL_BLOB:
      case NOR_SQL_CLOB:
      case NOR_SQL_CHAR:
      case NOR_SQL_STANDARD_CHAR:
      case NOR_SQL_TEXT: {
        const size_t length = std::strlen(text);
        if (length > INT32_MAX) return FALSE;
        if (AllocateAndCopyBytes(&made, text, length) != TRUE) return FALSE;
        made_size = static_cast<int32_t>(length);
        break;
      }
      case NOR_SQL_DATE:
      case NOR_SQL_TIME:
      case NOR_SQL_DATETIME: {
        // Fields the text does not give stay 0.
        std::vector<zorrel::ScannedField> fields;
        int32_t numbers[6] = {0, 0, 0, 0, 0, 0};
        const char *format = dataType == NOR_SQL_DATE   ? "%d-%d-%d"
                             : dataType == NOR_SQL_TIME ? "%d:%d:%d"
                                                        : "%d-%d-%d %d:%d:%d";
        zorrel::ScanFormatted(text, format, fields);
        for (size_t i = 0; i < fields.size() && i < 6; ++i) numbers[i] = fields[i].number;
        if (dataType == NOR_SQL_DATE) {
          made = CreateNorDate(numbers[0], numbers[1], numbers[2]);
          made_size = NOR_DATE_SIZE;
        } else if (dataType == NOR_SQL_TIME) {
          made = CreateNorTime(numbers[0], numbers[1], numbers[2]);
          made_size = NOR_TIME_SIZE;
        } else {
          made = CreateNorDateTime(numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]);
          made_size = NOR_DATE_TIME_SIZE;
        }
        if (made == nullptr) return FALSE;
        break;
      }
      case NOR_SQL_BOOLEAN: {
        const unsigned char flag = CompareStringsNoCase(text, "false") == 0 ? 0 : 1;
        if (AllocateAndCopyBytes(&made, &flag, sizeof flag) != TRUE) return FALSE;
        made_size = sizeof flag;
        break;
      }
      default:
        // Codes without a stored form from text: the value stays as it is.
        return TRUE;
    }
  } catch (const std::bad_alloc &) {
    FreeColumnValue(made, made_size, dataType);
    return FALSE;
  }
  *value = made;
  *size = made_size;
  return TRUE;
}
