// How criteria compare values, for the code that answers comparisons without
// evaluating them row by row (the tables' equality indexes).
#pragma once

#include <stdint.h>

#include <vector>

#include "zorrel/store/criteria.h"

namespace zorrel::criteria {

// Type codes compared as signed or unsigned 32-bit integers, and as texts.
bool IsSignedIntegerType(unsigned char type);
bool IsUnsignedIntegerType(unsigned char type);
bool IsTextType(unsigned char type);

// A little-endian integer of up to 4 bytes, widened from its stored width
// (sign-extended when is_signed), as criteria compare integer values.
int64_t IntegerOf(const void *value, int32_t size, bool is_signed);

// A resolved tree made ready for testing many rows: each comparison's
// literal decoded once and its test chosen by its column's type. Accepts
// exactly the rows EvaluateCriteria accepts. The tree must outlive it.
class CompiledCriteria {
 public:
  // Throws std::bad_alloc when memory runs out.
  explicit CompiledCriteria(const CriteriaNode *tree);

  bool matches(const RowObject *row) const { return nodes_.empty() || test(0, row); }

  struct Node;
  // The test of one node: a comparison made for its type and operator, or
  // and/or over the node's operands.
  using Test = bool (*)(const CompiledCriteria &criteria, const Node &node, const RowObject *row);
  struct Node {
    Test test;
    int32_t column;
    int64_t integer;
    double real;
    const char *text;
    const CriteriaNode *source;  // evaluated as the tree says when not compiled
    uint32_t left;
    uint32_t right;
  };

  bool test(uint32_t index, const RowObject *row) const {
    return index == kNone || nodes_[index].test(*this, nodes_[index], row);
  }

  static constexpr uint32_t kNone = UINT32_MAX;  // a missing operand: satisfied

 private:
  uint32_t add(const CriteriaNode *node);

  std::vector<Node> nodes_;
};

}  // namespace zorrel::criteria
