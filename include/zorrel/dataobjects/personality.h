/* Personalities: named groups of database tables, one dominant table and the
 * constituent tables whose rows refer to its rows through foreign keys, read
 * from XML personality files into one process-wide list. A personality is
 * retrieved as one DataObject. A dominant table may keep an index table in
 * the database ("<table>_IDX": its key columns and TABLENAME) that records
 * which tables hold rows referring to each dominant row; saving data-object
 * rows keeps it up to date, and DeepRetrieveDO reads only the tables it
 * names. Files are read once, before retrievals start; reading a file while
 * other threads retrieve is not supported. */
#ifndef ZORREL_DATAOBJECTS_PERSONALITY_H
#define ZORREL_DATAOBJECTS_PERSONALITY_H

#include "zorrel/dataobjects/data_object.h"
#include "zorrel/db/select_query.h"
#include "zorrel/runtime/status.h"
#include "zorrel/runtime/vector.h"
#include "zorrel/store/data_dictionary.h"
#include "zorrel/store/row_object.h"
#include "zorrel/store/xml_table_reader.h"

ZORREL_BEGIN_DECLS

/* One ConstituentTable element of a personality. */
typedef struct ConstituentTable {
  char *dominantTable;    /* the personality's dominanttableid (shared, not owned) */
  char *tableid;          /* owned; null when a tableindex "0" came before it */
  int32_t tableindex;     /* 0 when absent or "0" */
  unsigned char mandatory; /* 0 for "false" (any case) or absent, else 1 */
  char *fkconstraint_id;  /* owned or null; kept for printing only */
} ConstituentTable;

/* One PersonalityConfiguration element. */
typedef struct PersonalityDefn {
  char *personalityname;        /* owned or null */
  char *dominanttableid;        /* owned or null */
  char *description;            /* owned or null */
  Vector *constituentTableVect; /* of ConstituentTable, in file order */
} PersonalityDefn;

/* Every personality read, in reading order; null before InitPersonality. */
extern Vector *gv_personalityDefnVect;

/* ---- Definitions ---- */

/* Makes gv_personalityDefnVect an empty list (freeing any definitions it
 * held) and forgets which dominant tables are indexed. 1, or 99 after
 * "MEMORY_ALLOCATION_FAILURE\n". */
ZStatus InitPersonality(void);

/* Frees every definition and the list; gv_personalityDefnVect becomes null.
 * Definitions handed out before must no longer be used. */
void FreeAllPersonalityDefns(void);

/* Reads a personality file: its personalities join the list and the index
 * tables it asks for are created. 1 when the file was parsed (whatever the
 * personalities and index tables gave), 0 after "Could not parse file %s\n",
 * 99 after "MEMORY_ALLOCATION_FAILURE\n". The file is parsed without network
 * access or external entities. */
ZStatus CreatePersonalityFromXMLFile(const char *path);

/* Appends a doNode of every element of the sibling list starting at the node,
 * and of their descendants, depth-first in document order. */
void TraverseNodes(struct _xmlDoc *document, struct _xmlNode *node, Vector *doNodeVect);

/* Appends a doNode of the element to the list; a failure logs "Cannot Add
 * doNode into doNodeVect.\n" and leaves the list as it was. */
void CreateDoNodeAndSave(struct _xmlDoc *document, struct _xmlNode *element, Vector *doNodeVect);

/* Creates the index table of every DominantTableConfig node whose isindexed
 * "true" follows its DOMINANTTABLEID, and marks those tables indexed. TRUE;
 * FALSE at the first table that cannot be created. */
ZStatus CreateIndexTable(Vector *doNodeVect);

/* Appends a PersonalityDefn for every PersonalityConfiguration node, with the
 * ConstituentTable nodes that directly follow it. 1; 0 when a definition
 * cannot be appended; 99 when memory runs out. */
ZStatus CreateAndAddPersonalityDefn(Vector *doNodeVect);

/* The definition of that name (exact, first read first), not a copy; null
 * with "Cannot get personality.  Personality name is NULL\n" or "Personality
 * %s not found in gv_personalityDefnVect\n". */
PersonalityDefn *GetPersonalityDefn(const char *personalityName);

/* Writes the definition at debug level. 1; 0 for a null name or one not in
 * the list; 99 when the text buffer cannot be allocated. */
ZStatus PrintPersonalityDefn(const char *personalityName);

/* New null-terminated array of new copies of the tableids of the
 * personality's constituents that have one, in list order; the caller frees
 * the texts and the array. Null for a null name, an unknown personality or
 * exhausted memory. */
char **GetConstituentTables(const char *personalityName);

/* New null-terminated array of copies of every personality's dominant table
 * (null entries skipped), in list order; null when there is no personality.
 * The caller frees the texts and the array. */
char **GetDominantTables(void);

/* As GetDominantTables, for the personality names. */
char **GetPersonalityNames(void);

/* TRUE when the name equals (case-sensitively) some personality's dominant
 * table; FALSE otherwise. */
ZStatus IsDominantTable(const char *tableName);

/* ---- Index tables and keys ---- */

/* New Vector of the table's primary-key column definitions (shared with the
 * dictionary), in key order; free it with FreeVector and free. Null with
 * "Cannot get PKColumnInfo.  TableName is NULL\n", "No table definition found
 * for %s.\n", "No constraints for table %s\n" or "MEMORY_ALLOCATION_FAILURE\n". */
Vector *GetPKColumnInfo(const char *tableName);

/* New text of the index table's key columns: per column its name and a space,
 * then "INT, " for integer types 1, 3, 5, 7 or "VARCHAR(<max-size>), " for
 * types 14, 15. Null for a null list or exhausted memory. */
char *ConstructPKColumnString(Vector *pkColumnVect);

/* New text of the key condition of the dominant table's row ("ID = 10 ",
 * columns joined by " AND "); text values are quoted with apostrophes
 * doubled. The row must carry every column of its table in dictionary order.
 * Null with "No primary columns in the dominant table.\n" or "No table
 * definition found for %s\n". */
char *ConstructPKValueString(const char *dominantTable, RowUnit *rowUnit);

/* Writes the index rows for a row of the table being inserted (state 2 or 6:
 * one row per indexed dominant table it refers to) or a stored row being
 * deleted (bits 1 and 8: every index row of the referred key). TRUE when
 * nothing was to be written or everything was; FALSE after "Cannot Add Entry
 * Into Index Table\n", for exhausted memory or a table without definition. */
ZStatus AddEntryToIndexTable(const char *tableName, RowObject *rowObject);

/* 0-based position of the column (exact name) among the definition's
 * columns; -1 when absent. */
int32_t GetColIndex(const char *columnName, const char *tableName, TableDefn *tableDefn);

/* Appends to roots the tables reached from the table through foreign keys
 * that have none themselves, and to columns the referenced column for each
 * (columnName, possibly null, when the table itself is a root). Only keys on
 * the column are followed (every key when it is null); a cycle of foreign
 * keys ends the walk. The appended texts are borrowed (the dictionary's or
 * tableName itself). */
void FindRootTable(const char *tableName, const char *columnName, Vector *roots, Vector *columns);

/* A DataObject of the dominant row and the rows of the tables its index
 * table names; null after "Query: %s. No tables indexed.  Cannot deep
 * retrieve DO for %s\n" when there are none, or on any failure. */
DataObject *DeepRetrieveDO(const char *dominantTable, RowUnit *rowUnit);

/* ---- Retrieval: each returns a new DataObject (FreeDataObject) or null ---- */

/* Every dominant row with its constituent rows, by a left join of the
 * dominant table with each constituent on the foreign keys that reach it. */
DataObject *GetDOFromPersonality(const char *personalityName);

/* The row (of the dominant table) and the constituent rows referring to it. */
DataObject *GetDOFromPersonalityByRowUnit(const char *personalityName, RowUnit *rowUnit);

/* The rows of the dominant and constituent tables that satisfy the criteria
 * (a condition tree that must outlive the call). */
DataObject *GetDOFromPersonalityByCriteria(const char *personalityName, ConditionNode *criteria);

/* The merge of the singular retrieval of each name (texts of the Vector), in
 * order; a personality that yields nothing is skipped. Null after "Cannot
 * Merge DO's.\n" or when the object cannot be made. */
DataObject *GetDOFromPersonalities(Vector *personalityNames);
DataObject *GetDOFromPersonalitiesByRowUnit(Vector *personalityNames, RowUnit *rowUnit);
DataObject *GetDOFromPersonalitiesByCriteria(Vector *personalityNames, ConditionNode *criteria);

ZORREL_END_DECLS

#endif
