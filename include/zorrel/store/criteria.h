/* Criteria: comparisons of a column with a literal, joined by lower-case
 * "and" / "or" (equal precedence, grouping to the right) and parentheses,
 * e.g. "PARAM_NAME='RESOURCE_ID'". A text is parsed into a tree of
 * CriteriaNodes, resolved against a table's columns and evaluated per row.
 * Every use of the language (parse, resolve, evaluate, free) runs under the
 * criteria lock: LockCriteria ... UnlockCriteria. */
#ifndef ZORREL_STORE_CRITERIA_H
#define ZORREL_STORE_CRITERIA_H

#include "zorrel/runtime/status.h"
#include "zorrel/runtime/vector.h"
#include "zorrel/store/row_object.h"

ZORREL_BEGIN_DECLS

/* Operator codes of criteria nodes. */
#define CRITERIA_LT 1 /* row value < literal */
#define CRITERIA_GT 2
#define CRITERIA_LE 3
#define CRITERIA_GE 4
#define CRITERIA_EQ 5
#define CRITERIA_NE 6
#define CRITERIA_AND 7
#define CRITERIA_OR 8

typedef struct CriteriaNode {
  char *column;                /* column name as written; null in and/or nodes */
  char *literal;               /* literal as written, quotes included; null in and/or */
  unsigned char operatorCode;  /* CRITERIA_LT .. CRITERIA_OR */
  unsigned char columnIndex;   /* position in the table's columns, set on resolution */
  unsigned char dataType;      /* the column's type code, set on resolution; 0 until then */
  struct CriteriaNode *left;   /* operands of and/or */
  struct CriteriaNode *right;
  struct CriteriaNode *parent; /* the and/or node above; null at the root */
  /* The literal converted for dataType once, on resolution (owned), with its
   * size and the type it was converted for. */
  void *literalValue;
  int32_t literalSize;
  unsigned char literalType;
} CriteriaNode;

/* New tree of the criteria (parsed with a line feed appended), or null for a
 * null text, an invalid criteria or exhausted memory. Only the last line's
 * tree is returned for a text of several lines. Free with FreeCriteriaTree. */
CriteriaNode *ParseCriteria(const char *criteria);

/* ParseCriteria that says why it failed: on null, writes the reason (at most
 * messageSize bytes, zero-ended) and the byte offset of the token at fault
 * (the text's length when it ended too early); either may be null. */
CriteriaNode *ParseCriteriaExplained(const char *criteria, char *message, size_t messageSize,
                                     int32_t *offset);

/* Sets columnIndex and dataType of every node whose column names a column
 * of `columns` (a Vector of ColumnDefn) ignoring case, and converts its
 * literal for that type. TRUE. */
ZStatus ResolveCriteriaColumns(Vector *columns, CriteriaNode *tree);

/* TRUE when the row satisfies the resolved tree; a null tree is satisfied by
 * every row. Comparisons of unresolved columns, NULL values and types
 * without a comparison are FALSE. */
ZStatus EvaluateCriteria(const RowObject *row, const CriteriaNode *tree);

/* Frees every node of the tree with its texts. No effect for null. */
void FreeCriteriaTree(CriteriaNode *tree);

/* The process-wide criteria lock (the object lock on one fixed key). */
void LockCriteria(void);
void UnlockCriteria(void);
/* The key LockCriteria locks, for callers that take it with LockObject. */
const void *GetCriteriaLockKey(void);

ZORREL_END_DECLS

#endif
