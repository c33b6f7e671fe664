// The condition tree of a stored query: BooleanExp rows are AND/OR nodes over
// two condition ids, RelationalExp rows are comparisons. An id is looked up in
// BooleanExp first. The definitions are data: an id that refers back to one
// of its own ancestors would recurse without end, so every walk keeps the
// chain of BooleanExp ids above it and treats a repeat (or a chain deeper
// than kMaxConditionDepth) like an id found nowhere.
#include <stdlib.h>

#include <algorithm>
#include <new>

#include "db/dialect_common.h"
#include "zorrel/db/stored_query.h"
#include "db/stored_query_fetch.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/string_buffer.h"
#include "zorrel/store/data_types.h"

namespace {

using zorrel::stored_query::FirstValue;
using zorrel::stored_query::IdList;
using zorrel::stored_query::IdOf;
using zorrel::stored_query::kMaxConditionDepth;
using zorrel::stored_query::OrNull;
using zorrel::stored_query::Query;
using zorrel::stored_query::ResultSetPtr;
using zorrel::stored_query::TableHandle;
using zorrel::stored_query::TextOf;

using Text = std::optional<std::string>;
using Chain = std::vector<int32_t>;

bool may_descend(const Chain &ancestors, int32_t id) {
  return ancestors.size() < kMaxConditionDepth && std::find(ancestors.begin(), ancestors.end(), id) == ancestors.end();
}

// A named value of the set's current row.
Text row_value(ResultSet *set, const char *columnName) {
  int32_t size = 0;
  void *data = GetResultSetValue(columnName, &size, set);
  return TextOf(data, size);
}

ConditionNode *invalid_id() {
  LogDebug("\nInvalid ID\n");
  return nullptr;
}

ConditionNode *build_condition(const std::optional<int32_t> &id, apr_pool_t *pool, ConnectionHandle *handle,
                               Chain &ancestors) {
  if (!id.has_value() || !may_descend(ancestors, *id)) return invalid_id();
  Text left;
  Text right;
  Text operatorName;
  {
    ResultSetPtr set = Query(handle, "SELECT * FROM BooleanExp WHERE B_ID = %d", *id);
    if (set == nullptr || NextResultSetRow(set.get()) == nullptr) return BuildStoredComparison(*id, pool);
    left = row_value(set.get(), "LEXPRESSION");
    right = row_value(set.get(), "REXPRESSION");
    operatorName = row_value(set.get(), "OPERATOR");
  }
  ancestors.push_back(*id);
  ConditionNode *leftNode =
      build_condition(left.has_value() ? IdOf(left->data(), static_cast<int32_t>(left->size())) : std::nullopt,
                      pool, handle, ancestors);
  ConditionNode *rightNode =
      build_condition(right.has_value() ? IdOf(right->data(), static_cast<int32_t>(right->size())) : std::nullopt,
                      pool, handle, ancestors);
  ancestors.pop_back();
  // A junction that lost an operand to an invalid id is the operand it kept:
  // "A AND <nothing>" would generate a statement no database accepts.
  if (leftNode == nullptr || rightNode == nullptr) return leftNode != nullptr ? leftNode : rightNode;
  if (operatorName.has_value() && *operatorName == "AND") return CreateAndCondition(leftNode, rightNode, pool);
  return CreateOrCondition(leftNode, rightNode, pool);
}

// The ids of a condition's text come from single-value statements, so an id
// read there is the first four bytes of that value.
std::optional<int32_t> id_in(const Text &value) {
  return value.has_value() ? IdOf(value->data(), static_cast<int32_t>(value->size())) : std::nullopt;
}

void append(StringBuffer *buffer, const Text &piece) {
  if (piece.has_value() && AppendToStringBuffer(buffer, piece->c_str()) != TRUE) throw std::bad_alloc();
}

void append_condition_text(const std::optional<int32_t> &id, StringBuffer *buffer, ConnectionHandle *booleans,
                           ConnectionHandle *relations, Chain &ancestors) {
  if (!id.has_value() || !may_descend(ancestors, *id)) return;
  if (FirstValue(booleans, "SELECT B_ID FROM BooleanExp WHERE B_ID = %d", *id).has_value()) {
    ancestors.push_back(*id);
    append_condition_text(id_in(FirstValue(booleans, "SELECT LEXPRESSION FROM BooleanExp WHERE B_ID = %d", *id)),
                          buffer, booleans, relations, ancestors);
    append(buffer, FirstValue(booleans, "SELECT OPERATOR FROM BooleanExp WHERE B_ID = %d", *id));
    append_condition_text(id_in(FirstValue(booleans, "SELECT REXPRESSION FROM BooleanExp WHERE B_ID = %d", *id)),
                          buffer, booleans, relations, ancestors);
    ancestors.pop_back();
    return;
  }
  append(buffer, FirstValue(relations, "SELECT LIDENTIFIER FROM RelationalExp WHERE R_ID = %d", *id));
  append(buffer, FirstValue(relations, "SELECT OPERATOR FROM RelationalExp WHERE R_ID = %d", *id));
  append(buffer, FirstValue(relations, "SELECT RIDENTIFIER FROM RelationalExp WHERE R_ID = %d", *id));
}

}  // namespace

extern "C" {

ConditionNode *BuildStoredCondition(int32_t conditionId, apr_pool_t *pool, ConnectionHandle *handle) {
  try {
    Chain ancestors;
    return build_condition(conditionId, pool, handle, ancestors);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

ConditionNode *BuildStoredComparison(int32_t relationalId, apr_pool_t *pool) {
  try {
    Text columnName;
    Text value;
    Text operatorName;
    {
      TableHandle relations("RelationalExp");
      ResultSetPtr set = Query(relations.get(), "SELECT * FROM RelationalExp WHERE R_ID = %d", relationalId);
      if (set == nullptr || NextResultSetRow(set.get()) == nullptr) return invalid_id();
      columnName = row_value(set.get(), "LIDENTIFIER");
      value = row_value(set.get(), "RIDENTIFIER");
      operatorName = row_value(set.get(), "OPERATOR");
    }
    SelectColumn *column = CreateSelectColumn(nullptr, nullptr, OrNull(columnName), nullptr, 0,
                                              NOR_SQL_STANDARD_CHAR, 0, pool);
    const int32_t length = value.has_value() ? static_cast<int32_t>(value->size()) : 0;
    return CreateCondition(column, OrNull(value), length, zorrel::dialect::operator_code(OrNull(operatorName)), pool);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

ZStatus PrintStoredCriteria(int32_t queryId, apr_pool_t *pool) {
  StringBuffer local{};
  StringBuffer *buffer = pool != nullptr ? static_cast<StringBuffer *>(apr_pcalloc(pool, sizeof(StringBuffer))) : nullptr;
  if (buffer == nullptr) buffer = &local;
  if (InitDefaultStringBuffer(buffer) != TRUE) return FALSE;
  ZStatus result = TRUE;
  try {
    std::optional<int32_t> root;
    {
      TableHandle criteria("QueryvsCriteria");
      const auto ids = IdList(criteria.get(), "SELECT B_ID FROM QueryvsCriteria WHERE QUERY_ID = %d", queryId);
      if (ids.has_value() && !ids->empty()) root = ids->front();
    }
    TableHandle booleans("BooleanExp");
    TableHandle relations("RelationalExp");
    Chain ancestors;
    append_condition_text(root, buffer, booleans.get(), relations.get(), ancestors);
    LogDebug("\n%s\n", buffer->text);
  } catch (const std::bad_alloc &) {
    result = FALSE;
  }
  free(buffer->text);
  buffer->text = nullptr;
  return result;
}

}  // extern "C"
