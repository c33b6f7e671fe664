/* Grammar of the criteria language: one expression per line; an
 * expression is a comparison of a column (IDENT) with a literal (VALUE), in
 * either order, or two expressions joined by "and" / "or" (same precedence,
 * grouping to the right), or an expression in parentheses. Any error fails
 * the whole parse; nothing is recovered. */

%require "3.6"
%define api.pure full
%define api.prefix {criteria}
%expect 0

%param {yyscan_t scanner}
%parse-param {zorrel::CriteriaParseState *state}

%code requires {
#include <type_traits>

#include "store/criteria_parse.h"

#ifndef YY_TYPEDEF_YY_SCANNER_T
#define YY_TYPEDEF_YY_SCANNER_T
typedef void *yyscan_t;
#endif
}

%code {
int criterialex(CRITERIASTYPE *value, yyscan_t scanner);
void criteriaerror(yyscan_t scanner, zorrel::CriteriaParseState *state, const char *message);

#define YYINITDEPTH zorrel::kCriteriaInitialStackDepth
/* The stacks grow into blocks owned by the parse state, so they are
   released whichever way the parse ends. */
#define yyoverflow(Message, States, StatesBytes, Values, ValuesBytes, Depth)            \
  do {                                                                                   \
    (void)(Message);                                                                     \
    void *criteria_states = *(States);                                                   \
    void *criteria_values = *(Values);                                                   \
    long criteria_depth = static_cast<long>(*(Depth));                                   \
    state->grow_stacks(&criteria_states, static_cast<size_t>(StatesBytes),               \
                       sizeof(**(States)), &criteria_values,                             \
                       static_cast<size_t>(ValuesBytes), sizeof(**(Values)),             \
                       &criteria_depth);                                                 \
    *(States) = static_cast<std::remove_reference_t<decltype(*(States))>>(criteria_states); \
    *(Values) = static_cast<std::remove_reference_t<decltype(*(Values))>>(criteria_values); \
    *(Depth) = criteria_depth;                                                           \
  } while (0)
}

%union {
  char *text;
  CriteriaNode *node;
}

%token <text> VALUE 257 IDENT 258
%token LT 259 GT 260 GE 261 LE 262 EQ 263 NE 264 AND 265 OR 266

%type <node> expr

%right AND OR

%start list

%%

list
  : %empty
  | list expr '\n'        { state->end_line($2); }
  ;

expr
  : IDENT LT VALUE        { $$ = state->comparison($1, CRITERIA_LT, $3); }
  | IDENT GT VALUE        { $$ = state->comparison($1, CRITERIA_GT, $3); }
  | IDENT LE VALUE        { $$ = state->comparison($1, CRITERIA_LE, $3); }
  | IDENT GE VALUE        { $$ = state->comparison($1, CRITERIA_GE, $3); }
  | IDENT EQ VALUE        { $$ = state->comparison($1, CRITERIA_EQ, $3); }
  | IDENT NE VALUE        { $$ = state->comparison($1, CRITERIA_NE, $3); }
  /* Literal first: the node always reads column, operator, literal, so the
     operator is mirrored (5 < a is a > 5). */
  | VALUE LT IDENT        { $$ = state->comparison($3, CRITERIA_GT, $1); }
  | VALUE GT IDENT        { $$ = state->comparison($3, CRITERIA_LT, $1); }
  | VALUE LE IDENT        { $$ = state->comparison($3, CRITERIA_GE, $1); }
  | VALUE GE IDENT        { $$ = state->comparison($3, CRITERIA_LE, $1); }
  | VALUE EQ IDENT        { $$ = state->comparison($3, CRITERIA_EQ, $1); }
  | VALUE NE IDENT        { $$ = state->comparison($3, CRITERIA_NE, $1); }
  | expr AND expr         { $$ = state->logical(CRITERIA_AND, $1, $3); }
  | expr OR expr          { $$ = state->logical(CRITERIA_OR, $1, $3); }
  | '(' expr ')'          { $$ = $2; }
  ;

%%

void criteriaerror(yyscan_t, zorrel::CriteriaParseState *state, const char *message) {
  state->fail(message);
}
