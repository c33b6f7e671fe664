// ParseCriteria: runs the generated scanner and parser over one criteria
// text, with every allocation of the parse owned by its CriteriaParseState.
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "zorrel/runtime/log.h"
#include "zorrel/store/criteria.h"
#include "store/criteria_parse.h"
#include "criteria_parser.hh"
#include "criteria_scanner.hh"

namespace zorrel {

namespace {

class ScannerFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Frees a node alone; its texts are freed through the parse's text list.
void free_node_only(CriteriaNode *node) { free(node); }

// Makes room for one more entry before anything is allocated for it, so that
// a failed push never loses an allocation. Grows geometrically.
template <typename T>
void make_room(std::vector<T> *list) {
  // Reserving before the caller allocates means a bad_alloc from growth happens while nothing is
  // yet at stake, and the following push_back cannot throw because capacity is already there. For
  // example, size 16 with capacity 16 reserves 32, and an empty list reserves 16.
  if (list->size() == list->capacity()) list->reserve(list->empty() ? 16 : list->size() * 2);
}

// Moves the used bytes of a stack into a block of `bytes`, reusing `owned`
// when the stack already lives there. Null when memory runs out (the stack
// is then unchanged).
void *relocate(void *owned, void *stack, size_t used, size_t bytes) {
  // When the stack is already this state's block, realloc keeps its contents (and leaves it intact
  // on failure). Otherwise the stack is the parser's own first block, so its used bytes are copied
  // into a fresh one.
  if (stack == owned && owned != nullptr) return realloc(owned, bytes);
  void *block = malloc(bytes);
  if (block != nullptr && used > 0) memcpy(block, stack, used);
  return block;
}

}  // namespace

// Throwing here unwinds through the scanner and parser to the catch in ParseCriteriaText, where
// the parse state and scanner are released by their destructors.
void CriteriaScannerFailed(const char *message) {
  throw ScannerFailure(message != nullptr ? message : "scanner failure");
}

// Frees whatever the lists still hold (nothing after take_result has cleared them, everything
// after a failure), plus any stack blocks grow_stacks allocated.
CriteriaParseState::~CriteriaParseState() {
  free_all();
  free(state_stack_);
  free(value_stack_);
}

char *CriteriaParseState::keep_text(const char *text, size_t length) {
  // make_room comes before malloc so that push_back cannot throw after the copy exists, which
  // would leave it owned by nobody. The source need not be terminated; exactly length bytes are
  // copied and a terminator is added.
  make_room(&texts_);
  auto *copy = static_cast<char *>(malloc(length + 1));
  if (copy == nullptr) throw std::bad_alloc();
  memcpy(copy, text, length);
  copy[length] = '\0';
  texts_.push_back(copy);
  return copy;
}

CriteriaNode *CriteriaParseState::comparison(char *column, unsigned char operatorCode,
                                             char *literal) {
  make_room(&nodes_);
  // calloc zeroes left, right, parent and every other field, so only the fields set below carry
  // values.
  auto *node = static_cast<CriteriaNode *>(calloc(1, sizeof(CriteriaNode)));
  if (node == nullptr) throw std::bad_alloc();
  nodes_.push_back(node);
  node->column = column;
  node->literal = literal;
  node->operatorCode = operatorCode;
  return node;
}

CriteriaNode *CriteriaParseState::logical(unsigned char operatorCode, CriteriaNode *left,
                                          CriteriaNode *right) {
  make_room(&nodes_);
  auto *node = static_cast<CriteriaNode *>(calloc(1, sizeof(CriteriaNode)));
  if (node == nullptr) throw std::bad_alloc();
  nodes_.push_back(node);
  node->operatorCode = operatorCode;
  node->left = left;
  node->right = right;
  // Parent links are set here, so a subtree's parent is always the last logical node built over
  // it.
  if (left != nullptr) left->parent = node;
  if (right != nullptr) right->parent = node;
  return node;
}

// The root is already listed in nodes_, so a throw from push_back frees it through the destructor.
void CriteriaParseState::end_line(CriteriaNode *root) { lines_.push_back(root); }

void CriteriaParseState::fail(const char *message) {
  // The first reason and offset stand, so a later generic error cannot replace a more specific
  // one. The offset is token_start_, the start of the last token passed to advance.
  if (!error_.empty()) return;
  error_ = message != nullptr ? message : "syntax error";
  error_offset_ = token_start_;
}

// lines_ only points into nodes_, so it is cleared rather than freed.
void CriteriaParseState::free_all() {
  for (char *text : texts_) free(text);
  for (CriteriaNode *node : nodes_) free_node_only(node);
  texts_.clear();
  nodes_.clear();
  lines_.clear();
}

CriteriaNode *CriteriaParseState::take_result() {
  if (lines_.empty()) return nullptr;
  CriteriaNode *root = lines_.back();

  // Everything reachable from the returned tree leaves with it; whatever
  // else the parse built (earlier lines) is freed.
  std::unordered_set<const void *> kept;
  // An explicit stack walks deep trees without recursion. Null children are pushed and skipped
  // when popped.
  std::vector<CriteriaNode *> pending{root};
  while (!pending.empty()) {
    CriteriaNode *node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    kept.insert(node);
    if (node->column != nullptr) kept.insert(node->column);
    if (node->literal != nullptr) kept.insert(node->literal);
    pending.push_back(node->left);
    pending.push_back(node->right);
  }
  for (char *text : texts_) {
    if (kept.count(text) == 0) free(text);
  }
  for (CriteriaNode *node : nodes_) {
    if (kept.count(node) == 0) free_node_only(node);
  }
  // Clearing the lists keeps the destructor from freeing the tree that is now the caller's.
  texts_.clear();
  nodes_.clear();
  lines_.clear();
  root->parent = nullptr;
  return root;
}

void CriteriaParseState::grow_stacks(void **states, size_t statesUsed, size_t stateSize,
                                     void **values, size_t valuesUsed, size_t valueSize,
                                     long *depth) {
  // At the limit the depth stays as it was, which makes the parser abort with the recorded reason.
  if (*depth >= kCriteriaMaxStackDepth) {
    fail("yacc stack overflow");
    return;
  }
  // From 200 the depths go 400, 800 … 6400, then 12800 is capped to 10000. The call after that
  // fails at the check above.
  long grown = *depth * 2;
  if (grown > kCriteriaMaxStackDepth) grown = kCriteriaMaxStackDepth;

  void *new_states =
      relocate(state_stack_, *states, statesUsed, static_cast<size_t>(grown) * stateSize);
  if (new_states == nullptr) {
    fail("yacc stack overflow");
    return;
  }
  // The state block is recorded before the value stack grows, so if that second step fails, the
  // new block is still freed by the destructor.
  state_stack_ = new_states;
  *states = new_states;

  void *new_values =
      relocate(value_stack_, *values, valuesUsed, static_cast<size_t>(grown) * valueSize);
  if (new_values == nullptr) {
    fail("yacc stack overflow");
    return;
  }
  value_stack_ = new_values;
  *values = new_values;
  *depth = grown;
}

namespace {

// Owns one reentrant scanner.
class Scanner {
 public:
  explicit Scanner(CriteriaParseState *state) {
    // The state becomes the scanner's extra data, which is how scanner actions reach advance,
    // keep_text and fail. A nonzero result is treated as exhausted memory.
    if (criterialex_init_extra(state, &scanner_) != 0) throw std::bad_alloc();
  }
  ~Scanner() { criterialex_destroy(scanner_); }
  Scanner(const Scanner &) = delete;
  Scanner &operator=(const Scanner &) = delete;
  yyscan_t get() const { return scanner_; }

 private:
  yyscan_t scanner_ = nullptr;
};

}  // namespace

CriteriaNode *ParseCriteriaText(const char *criteria, std::string *error, size_t *offset) {
  std::string ignored;
  // Binding reason and where to the caller's storage or to locals lets the code below write them
  // unconditionally.
  std::string &reason = error != nullptr ? *error : ignored;
  reason.clear();
  size_t ignored_offset = 0;
  size_t &where = offset != nullptr ? *offset : ignored_offset;
  where = 0;
  if (criteria == nullptr) {
    reason = "no criteria";
    return nullptr;
  }
  try {
    // The grammar ends every expression with a line feed.
    std::string text(criteria);
    text.push_back('\n');
    // The scanner takes an int length, and the margin leaves room for the two end bytes flex adds
    // to the buffer it builds.
    if (text.size() > static_cast<size_t>(INT_MAX) - 2) throw std::bad_alloc();

    // The state is declared before the scanner, so the scanner is destroyed first while the state
    // it refers to is still alive.
    CriteriaParseState state;
    Scanner scanner(&state);
    if (criteria_scan_bytes(text.data(), static_cast<int>(text.size()), scanner.get()) == nullptr) {
      throw std::bad_alloc();
    }
    // A result of 0 means the input was accepted. Only then is the tree taken, and it is still
    // null when no line was recorded.
    const int result = criteriaparse(scanner.get(), &state);
    CriteriaNode *root = result == 0 ? state.take_result() : nullptr;
    if (root == nullptr) {
      reason = state.error().empty() ? "syntax error" : state.error();
      // The appended line feed is not the caller's: an error there means the
      // text ended too early.
      where = std::min(state.error_offset(), text.size() - 1);
    }
    return root;
  } catch (const std::bad_alloc &) {
    reason = "out of memory";
  } catch (const std::length_error &) {
    reason = "out of memory";
  } catch (const ScannerFailure &failure) {
    // Scanner failures are both logged and returned as the reason.
    LogError("%s\n", failure.what());
    reason = failure.what();
  }
  return nullptr;
}

}  // namespace zorrel

CriteriaNode *ParseCriteria(const char *criteria) {
  // The caller gets only the tree or null, with no reason or offset.
  return zorrel::ParseCriteriaText(criteria, nullptr);
}

CriteriaNode *ParseCriteriaExplained(const char *criteria, char *message, size_t messageSize,
                                     int32_t *offset) {
  std::string reason;
  size_t where = 0;
  CriteriaNode *root = zorrel::ParseCriteriaText(criteria, &reason, &where);
  if (root == nullptr) {
    // snprintf truncates to messageSize - 1 bytes and always terminates.
    if (message != nullptr && messageSize > 0) snprintf(message, messageSize, "%s", reason.c_str());
    // The offset is clamped so that it fits an int32_t.
    if (offset != nullptr) *offset = static_cast<int32_t>(std::min<size_t>(where, INT32_MAX));
  }
  return root;
}
