// The criteria parser's working state, shared by the generated scanner
// (store/criteria.l), the generated parser (store/criteria.y) and
// ParseCriteria. One state lives for one parse; it owns every token text and
// node built until the parse hands its tree out, so any failure — syntax
// error, invalid character, stack overflow, exhausted memory — frees all of
// it.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "zorrel/store/criteria.h"

namespace zorrel {

// Parser stack depths: the first block, and the most the stacks may grow to
// (doubling from the first).
constexpr long kCriteriaInitialStackDepth = 200;
constexpr long kCriteriaMaxStackDepth = 10000;

class CriteriaParseState {
 public:
  CriteriaParseState() = default;
  CriteriaParseState(const CriteriaParseState &) = delete;
  CriteriaParseState &operator=(const CriteriaParseState &) = delete;
  ~CriteriaParseState();

  // A new heap copy of a token's text, owned by the parse. Throws
  // std::bad_alloc when memory runs out.
  char *keep_text(const char *text, size_t length);

  // New comparison node (column op literal), taking the two texts.
  CriteriaNode *comparison(char *column, unsigned char operatorCode, char *literal);

  // New and/or node over two subtrees, made their parent.
  CriteriaNode *logical(unsigned char operatorCode, CriteriaNode *left, CriteriaNode *right);

  // Records the tree of one complete line.
  void end_line(CriteriaNode *root);

  // Moves past a token of `length` bytes (the scanner calls it for every
  // match), so a failure can say where it happened.
  void advance(size_t length) {
    token_start_ = offset_;
    offset_ += length;
  }

  // Records why the parse failed and at which byte offset (the start of the
  // last token read); the first reason stands.
  void fail(const char *message);
  const std::string &error() const { return error_; }
  size_t error_offset() const { return error_offset_; }

  // Hands out the last line's tree, freeing the trees of earlier lines and
  // anything else the parse built; null when no line was parsed.
  CriteriaNode *take_result();

  // Grows the parser's stacks (bison's yyoverflow): doubles *depth up to
  // kCriteriaMaxStackDepth, moving the used bytes of both stacks into blocks
  // owned by this state. On failure records "yacc stack overflow" and leaves
  // *depth as it was, which makes the parser abort.
  void grow_stacks(void **states, size_t statesUsed, size_t stateSize, void **values,
                   size_t valuesUsed, size_t valueSize, long *depth);

 private:
  void free_all();

  std::vector<char *> texts_;
  std::vector<CriteriaNode *> nodes_;
  std::vector<CriteriaNode *> lines_;
  std::string error_;
  size_t offset_ = 0;
  size_t token_start_ = 0;
  size_t error_offset_ = 0;
  void *state_stack_ = nullptr;
  void *value_stack_ = nullptr;
};

// Parses criteria (a line feed is appended first). The tree, or null with
// *error set to the reason ("syntax error", "invalid syntax", "yacc stack
// overflow", or the scanner's own failure text) and, when offset is given,
// *offset set to the byte offset of the token at fault (the text's length
// when it ended too early).
CriteriaNode *ParseCriteriaText(const char *criteria, std::string *error,
                                size_t *offset = nullptr);

// Raised by the scanner for its internal failures (exhausted memory and the
// like) in place of ending the process.
[[noreturn]] void CriteriaScannerFailed(const char *message);

}  // namespace zorrel
