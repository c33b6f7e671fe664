// Resolving criteria trees against a table's columns, evaluating them on
// rows, freeing them, and the criteria lock.
//
// A literal is converted once, when its node is resolved, and kept in the
// node; evaluation compares each row's value with that stored form.
#include <stdlib.h>
#include <string.h>

#include <new>

#include "zorrel/runtime/object_lock.h"
#include "zorrel/runtime/text.h"
#include "zorrel/store/column_value.h"
#include "zorrel/store/criteria.h"
#include "zorrel/store/data_dictionary.h"
#include "store/criteria_values.h"

namespace zorrel::criteria {

bool IsSignedIntegerType(unsigned char type) {
  return type == NOR_SQL_TINYINT || type == NOR_SQL_SMALLINT || type == NOR_SQL_INT;
}
bool IsUnsignedIntegerType(unsigned char type) {
  return type == NOR_SQL_UNSIGNED_TINYINT || type == NOR_SQL_UNSIGNED_SMALLINT ||
         type == NOR_SQL_UNSIGNED_INT;
}
bool IsTextType(unsigned char type) {
  return type == NOR_SQL_CHAR || type == NOR_SQL_STANDARD_CHAR || type == NOR_SQL_TEXT;
}

int64_t IntegerOf(const void *value, int32_t size, bool is_signed) {
  const int32_t width = size < 0 ? 0 : (size > 4 ? 4 : size);
  if (width == 0) return 0;
  const auto *bytes = static_cast<const unsigned char *>(value);
  uint32_t raw = 0;
  for (int32_t i = 0; i < width; ++i) raw |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  if (!is_signed) return raw;
  const int shift = 32 - 8 * width;
  return static_cast<int32_t>(raw << shift) >> shift;
}

}  // namespace zorrel::criteria

namespace {

using zorrel::criteria::IntegerOf;

// The criteria lock's key: the address of this object.
const char kCriteriaLockKey = 0;

// Column positions are kept in a byte.
constexpr int32_t kMaxColumnIndex = 255;

bool is_signed_integer(unsigned char type) { return zorrel::criteria::IsSignedIntegerType(type); }
bool is_unsigned_integer(unsigned char type) { return zorrel::criteria::IsUnsignedIntegerType(type); }
bool is_text(unsigned char type) { return zorrel::criteria::IsTextType(type); }
bool is_comparable(unsigned char type) {
  return is_signed_integer(type) || is_unsigned_integer(type) || type == NOR_SQL_FLOAT ||
         is_text(type);
}

// A literal in the form it is compared in.
struct Literal {
  void *value = nullptr;
  int32_t size = 0;
};

void free_literal(void *value, int32_t size, unsigned char type) {
  // Text literals are plain copies; the numeric forms are made by
  // ConvertTextToValue.
  if (is_text(type)) {
    free(value);
  } else {
    FreeColumnValue(value, size, type == NOR_SQL_FLOAT ? int{NOR_SQL_DOUBLE} : int{type});
  }
}

// Converts a literal for a column type: integers as ConvertTextToValue
// stores them; FLOAT as an 8-byte floating value (narrowed to 4 bytes when
// compared with a 4-byte row value, which gives ConvertTextToValue's 4-byte
// form); texts without their first and last characters (the apostrophes).
// value is null when the literal does not convert or the type has no
// comparison.
Literal convert_literal(const char *literal, unsigned char type) {
  Literal result;
  if (literal == nullptr || !is_comparable(type)) return result;
  const int32_t length = StringLength(literal);
  if (is_text(type)) {
    const int32_t inner = length >= 2 ? length - 2 : 0;
    auto *text = static_cast<char *>(malloc(static_cast<size_t>(inner) + 1));
    if (text == nullptr) return result;
    if (inner > 0) memcpy(text, literal + 1, static_cast<size_t>(inner));
    text[inner] = '\0';
    result.value = text;
    result.size = inner;
    return result;
  }
  int32_t size = length;
  result.value = ConvertTextToValue(literal, &size, type == NOR_SQL_FLOAT ? int{NOR_SQL_DOUBLE} : int{type});
  result.size = result.value != nullptr ? size : 0;
  return result;
}

template <typename T>
bool compare_numbers(T row, T literal, unsigned char operatorCode) {
  switch (operatorCode) {
    case CRITERIA_LT: return row < literal;
    case CRITERIA_GT: return row > literal;
    case CRITERIA_LE: return row <= literal;
    case CRITERIA_GE: return row >= literal;
    case CRITERIA_EQ: return row == literal;
    case CRITERIA_NE: return row != literal;
    default: return false;
  }
}

bool compare_order(int order, unsigned char operatorCode) {
  switch (operatorCode) {
    case CRITERIA_LT: return order < 0;
    case CRITERIA_GT: return order > 0;
    case CRITERIA_LE: return order <= 0;
    case CRITERIA_GE: return order >= 0;
    case CRITERIA_EQ: return order == 0;
    case CRITERIA_NE: return order != 0;
    default: return false;
  }
}

bool compare_values(const void *row_value, int32_t row_size, const Literal &literal,
                    unsigned char type, unsigned char operatorCode) {
  if (is_signed_integer(type)) {
    return compare_numbers(IntegerOf(row_value, row_size, true),
                           IntegerOf(literal.value, literal.size, true), operatorCode);
  }
  if (is_unsigned_integer(type)) {
    return compare_numbers(IntegerOf(row_value, row_size, false),
                           IntegerOf(literal.value, literal.size, false), operatorCode);
  }
  if (type == NOR_SQL_FLOAT) {
    if (literal.size != static_cast<int32_t>(sizeof(double))) return false;
    double wide_literal;
    memcpy(&wide_literal, literal.value, sizeof wide_literal);
    // Compared at the width the row value was stored with.
    if (row_size == static_cast<int32_t>(sizeof(double))) {
      double row;
      memcpy(&row, row_value, sizeof row);
      return compare_numbers(row, wide_literal, operatorCode);
    }
    if (row_size == static_cast<int32_t>(sizeof(float))) {
      float row;
      memcpy(&row, row_value, sizeof row);
      return compare_numbers(row, static_cast<float>(wide_literal), operatorCode);
    }
    return false;
  }
  if (is_text(type)) {
    return compare_order(CompareStrings(static_cast<const char *>(row_value),
                                        static_cast<const char *>(literal.value)),
                         operatorCode);
  }
  return false;
}

bool evaluate_comparison(const RowObject *row, const CriteriaNode *node) {
  const unsigned char type = node->dataType;
  if (!is_comparable(type) || row == nullptr || row->values == nullptr) return false;
  const void *row_value = row->values[node->columnIndex];
  if (row_value == nullptr) return false;
  const int32_t row_size = row->sizes != nullptr ? row->sizes[node->columnIndex] : 4;

  if (node->literalValue != nullptr && node->literalType == type) {
    const Literal stored{node->literalValue, node->literalSize};
    return compare_values(row_value, row_size, stored, type, node->operatorCode);
  }
  // Not converted on resolution (exhausted memory then, or a tree resolved
  // by hand): convert for this row only.
  const Literal converted = convert_literal(node->literal, type);
  if (converted.value == nullptr) return false;
  const bool result = compare_values(row_value, row_size, converted, type, node->operatorCode);
  free_literal(converted.value, converted.size, type);
  return result;
}

bool evaluate(const RowObject *row, const CriteriaNode *node) {
  if (node == nullptr) return true;
  // Evaluation has no effect but its result, so an operand that cannot
  // change the outcome is skipped: a selection then reads only the values
  // it needs, which is most of its cost on a large table.
  if (node->column == nullptr || node->literal == nullptr) {
    if (node->operatorCode == CRITERIA_AND) return evaluate(row, node->left) && evaluate(row, node->right);
    if (node->operatorCode == CRITERIA_OR) return evaluate(row, node->left) || evaluate(row, node->right);
    return false;
  }
  return evaluate_comparison(row, node);
}

void resolve_node(Vector *columns, CriteriaNode *node) {
  if (node->column == nullptr || columns == nullptr) return;
  int32_t index = 0;
  for (VectorNode *link = columns->head; link != nullptr; link = link->next, ++index) {
    const auto *column = static_cast<const ColumnDefn *>(link->element);
    if (column == nullptr || CompareStringsNoCase(column->name, node->column) != 0) continue;
    // A column past what the byte can address stays unresolved rather than
    // being compared as some other column.
    if (index > kMaxColumnIndex) return;
    node->columnIndex = static_cast<unsigned char>(index);
    node->dataType = column->dataType;
    free_literal(node->literalValue, node->literalSize, node->literalType);
    const Literal converted = convert_literal(node->literal, node->dataType);
    node->literalValue = converted.value;
    node->literalSize = converted.size;
    node->literalType = node->dataType;
    return;
  }
}

void resolve(Vector *columns, CriteriaNode *node) {
  if (node == nullptr) return;
  resolve(columns, node->left);
  resolve_node(columns, node);
  resolve(columns, node->right);
}

}  // namespace

ZStatus ResolveCriteriaColumns(Vector *columns, CriteriaNode *tree) {
  resolve(columns, tree);
  return TRUE;
}

namespace zorrel::criteria {
namespace {

using Node = CompiledCriteria::Node;
using Test = CompiledCriteria::Test;

// The row's value of the node's column, or null (no value: no match).
inline const void *value_of(const Node &node, const RowObject *row, int32_t *size) {
  if (row == nullptr || row->values == nullptr) return nullptr;
  *size = row->sizes != nullptr ? row->sizes[node.column] : 4;
  return row->values[node.column];
}

template <unsigned char kOp>
bool signed_test(const CompiledCriteria &, const Node &node, const RowObject *row) {
  int32_t size = 0;
  const void *value = value_of(node, row, &size);
  if (value == nullptr) return false;
  if (size == 4) {
    int32_t stored;
    memcpy(&stored, value, sizeof stored);
    return compare_numbers(int64_t{stored}, node.integer, kOp);
  }
  return compare_numbers(IntegerOf(value, size, true), node.integer, kOp);
}

template <unsigned char kOp>
bool unsigned_test(const CompiledCriteria &, const Node &node, const RowObject *row) {
  int32_t size = 0;
  const void *value = value_of(node, row, &size);
  return value != nullptr && compare_numbers(IntegerOf(value, size, false), node.integer, kOp);
}

template <unsigned char kOp>
bool float_test(const CompiledCriteria &, const Node &node, const RowObject *row) {
  int32_t size = 0;
  const void *value = value_of(node, row, &size);
  if (value == nullptr) return false;
  // Compared at the width the row value was stored with.
  if (size == static_cast<int32_t>(sizeof(double))) {
    double stored;
    memcpy(&stored, value, sizeof stored);
    return compare_numbers(stored, node.real, kOp);
  }
  if (size == static_cast<int32_t>(sizeof(float))) {
    float stored;
    memcpy(&stored, value, sizeof stored);
    return compare_numbers(stored, static_cast<float>(node.real), kOp);
  }
  return false;
}

template <unsigned char kOp>
bool text_test(const CompiledCriteria &, const Node &node, const RowObject *row) {
  int32_t size = 0;
  const void *value = value_of(node, row, &size);
  return value != nullptr && compare_order(strcmp(static_cast<const char *>(value), node.text), kOp);
}

bool and_test(const CompiledCriteria &criteria, const Node &node, const RowObject *row) {
  return criteria.test(node.left, row) && criteria.test(node.right, row);
}
bool or_test(const CompiledCriteria &criteria, const Node &node, const RowObject *row) {
  return criteria.test(node.left, row) || criteria.test(node.right, row);
}
bool never(const CompiledCriteria &, const Node &, const RowObject *) { return false; }
bool as_written(const CompiledCriteria &, const Node &node, const RowObject *row) {
  return evaluate_comparison(row, node.source);
}

// The test of each operator code (CRITERIA_LT .. CRITERIA_NE) for a kind of value.
#define ZORREL_TESTS_BY_OPERATOR(test)                                                            \
  {nullptr, test<CRITERIA_LT>, test<CRITERIA_GT>, test<CRITERIA_LE>, test<CRITERIA_GE>, test<CRITERIA_EQ>, \
   test<CRITERIA_NE>}

constexpr Test kSignedTests[] = ZORREL_TESTS_BY_OPERATOR(signed_test);
constexpr Test kUnsignedTests[] = ZORREL_TESTS_BY_OPERATOR(unsigned_test);
constexpr Test kFloatTests[] = ZORREL_TESTS_BY_OPERATOR(float_test);
constexpr Test kTextTests[] = ZORREL_TESTS_BY_OPERATOR(text_test);

#undef ZORREL_TESTS_BY_OPERATOR

}  // namespace

CompiledCriteria::CompiledCriteria(const CriteriaNode *tree) {
  if (tree != nullptr) add(tree);
}

uint32_t CompiledCriteria::add(const CriteriaNode *node) {
  const auto index = static_cast<uint32_t>(nodes_.size());
  nodes_.push_back(Node{never, node->columnIndex, 0, 0, nullptr, node, kNone, kNone});
  if (node->column == nullptr || node->literal == nullptr) {
    if (node->operatorCode != CRITERIA_AND && node->operatorCode != CRITERIA_OR) return index;
    const uint32_t left = node->left != nullptr ? add(node->left) : kNone;
    const uint32_t right = node->right != nullptr ? add(node->right) : kNone;
    Node &logical = nodes_[index];
    logical.test = node->operatorCode == CRITERIA_AND ? and_test : or_test;
    logical.left = left;
    logical.right = right;
    return index;
  }
  Node &compare = nodes_[index];
  const unsigned char type = node->dataType;
  const unsigned char op = node->operatorCode;
  if (!is_comparable(type) || op < CRITERIA_LT || op > CRITERIA_NE) return index;  // never matches
  if (node->literalValue == nullptr || node->literalType != type) {
    compare.test = as_written;
    return index;
  }
  if (is_signed_integer(type) || is_unsigned_integer(type)) {
    compare.test = is_signed_integer(type) ? kSignedTests[op] : kUnsignedTests[op];
    compare.integer = IntegerOf(node->literalValue, node->literalSize, is_signed_integer(type));
  } else if (type == NOR_SQL_FLOAT) {
    if (node->literalSize != static_cast<int32_t>(sizeof(double))) return index;
    compare.test = kFloatTests[op];
    memcpy(&compare.real, node->literalValue, sizeof compare.real);
  } else {
    compare.test = kTextTests[op];
    compare.text = static_cast<const char *>(node->literalValue);
  }
  return index;
}

}  // namespace zorrel::criteria

ZStatus EvaluateCriteria(const RowObject *row, const CriteriaNode *tree) {
  return evaluate(row, tree) ? TRUE : FALSE;
}

void FreeCriteriaTree(CriteriaNode *tree) {
  // Rotates left children up so that the tree is freed without recursion,
  // whatever its depth.
  CriteriaNode *node = tree;
  while (node != nullptr) {
    if (node->left != nullptr) {
      CriteriaNode *left = node->left;
      node->left = left->right;
      left->right = node;
      node = left;
      continue;
    }
    CriteriaNode *next = node->right;
    free(node->column);
    free(node->literal);
    free_literal(node->literalValue, node->literalSize, node->literalType);
    free(node);
    node = next;
  }
}

void LockCriteria(void) { LockObject(&kCriteriaLockKey); }

void UnlockCriteria(void) { UnlockObject(&kCriteriaLockKey); }

const void *GetCriteriaLockKey(void) { return &kCriteriaLockKey; }
