/* The data dictionary: the process-wide list of table definitions (columns
 * with types, sizes, defaults, uniqueness, generators and allowed values, the
 * primary key and the foreign keys), loaded from XML definition files named
 * by a "datadictionary.txt" list. Definitions are shared: users look them up
 * and never free them; the dictionary frees them (RemoveTableDefn,
 * FreeAllTableDefns). */
#ifndef ZORREL_STORE_DATA_DICTIONARY_H
#define ZORREL_STORE_DATA_DICTIONARY_H

#include "zorrel/runtime/status.h"
#include "zorrel/runtime/vector.h"
#include "zorrel/store/data_types.h"

ZORREL_BEGIN_DECLS

/* The values a column accepts: a list closed by a null entry (isRange 0), or
 * exactly two entries, from and to (isRange 1). Owns the array and texts. */
typedef struct AllowedValues {
  char **values;
  unsigned char isRange;
} AllowedValues;

typedef struct ColumnDefn {
  char *name;
  unsigned char dataType;   /* a NorSqlType code */
  void *defaultValue;       /* stored form of the default, or null */
  int32_t defaultSize;      /* byte size of defaultValue */
  unsigned char unique;     /* 1 when declared unique */
  char *generatorName;      /* identifier sequence filling the column, or null */
  char *description;        /* or null */
  int32_t maxSize;          /* declared maximum size, 0 when not declared */
  unsigned char nullable;   /* 1 unless declared false */
  AllowedValues *allowedValues; /* or null */
} ColumnDefn;

/* One column pair of a foreign key. */
typedef struct ForeignKeyDefn {
  char *localColumn;
  char *refColumn;
  char *refTable;
  unsigned char onDeleteCascade;
  unsigned char spare; /* always 0 */
  unsigned char isBidirectional;
} ForeignKeyDefn;

typedef struct ConstraintDefn {
  char **primaryKeyColumns; /* primaryKeyCount texts, in key order */
  int32_t primaryKeyCount;
  Vector *foreignKeys;      /* of ForeignKeyDefn; null when there are none */
} ConstraintDefn;

typedef struct TableDefn {
  char *name;
  char *description;          /* or null */
  Vector *columns;            /* of ColumnDefn, in document order */
  ConstraintDefn *constraints; /* always present for loaded definitions */
} TableDefn;

/* Makes the dictionary an empty Vector, freeing any definitions it held. */
void InitDataDictionary(void);

/* Loads every file named in "../data/datadictionary.txt", or else in
 * "<root>/data/datadictionary.txt" (root: gv_zorrelRoot). TRUE; FALSE when
 * neither list opens. */
ZStatus LoadAllDataDictFiles(void);

/* Loads every file named in "<folder>/datadictionary.txt" from that folder.
 * TRUE; FALSE when the list cannot be opened or folder is null. */
ZStatus LoadDataDictFiles(const char *folder);

/* Appends every table of one definition file to the dictionary; a table the
 * file describes wrongly is left out with an error line. FALSE for a null
 * path, TRUE otherwise (also when the file cannot be read). */
ZStatus LoadDataDictFromXMLFile(const char *path);

/* The first definition whose name equals tableName ignoring case, or null. */
TableDefn *GetTableDefn(const char *tableName);

/* The column of the table whose name equals columnName exactly, or null. */
ColumnDefn *GetColumnDefnEntry(const char *tableName, const char *columnName);

/* The data type code of the column, or 0 when there is no such column. */
unsigned char GetColumnDataType(const char *tableName, const char *columnName);

/* The column's default value (null when it has none) with *found set to 1;
 * null with *found untouched when the column does not exist. Not a copy. */
void *GetDefaultValue(const char *tableName, const char *columnName, unsigned char *found);

/* The first foreign-key pair of the table whose localColumn equals the name
 * ignoring case, or null. */
ForeignKeyDefn *GetForeignKeyDefn(TableDefn *tableDefn, const char *localColumn);

/* The type code of a data-type name (ignoring case); 0 for null or names not
 * known. */
unsigned char GetDataTypeCode(const char *typeName);

/* New definition with copies of name and description, taking ownership of
 * columns and constraints on success. Null for a null name or when memory
 * runs out (the caller then still owns columns and constraints). */
TableDefn *CreateTableDefn(const char *name, const char *description, Vector *columns,
                           ConstraintDefn *constraints);

/* New column: copies of the texts; the type from GetDataTypeCode of
 * dataTypeName, where 14 and 15 with maxSize of 256 or more become 22; the
 * default text (defaultSize bytes of defaultText) converted to the declared
 * type. Takes ownership of allowedValues on success. Null for a null name or
 * when memory runs out. */
ColumnDefn *CreateColumnDefn(const char *name, const char *dataTypeName, const char *defaultText,
                             int32_t defaultSize, unsigned char unique, const char *generatorName,
                             const char *description, int32_t maxSize, unsigned char nullable,
                             AllowedValues *allowedValues);

/* New allowed values with copies of count texts (a range takes exactly two:
 * from and to). Null for a bad count or when memory runs out. */
AllowedValues *CreateAllowedValues(const char *const *values, int32_t count, unsigned char isRange);

/* New constraints with copies of count primary-key column names and no
 * foreign keys. Null when memory runs out. */
ConstraintDefn *CreateConstraintDefn(const char *const *primaryKeyColumns, int32_t count);

/* New foreign-key pair with copies of the texts (each required). Null for a
 * null text or when memory runs out. */
ForeignKeyDefn *CreateForeignKeyDefn(const char *localColumn, const char *refColumn,
                                     const char *refTable, unsigned char onDeleteCascade,
                                     unsigned char isBidirectional);

/* Appends the definition to the dictionary. FALSE for null or when a link
 * cannot be allocated (the caller still owns the definition). */
ZStatus AddTableDefn(TableDefn *tableDefn);

/* Appends the key, creating the foreignKeys Vector on first use; the
 * constraints then own it. FALSE for a null argument or exhausted memory. */
ZStatus AddForeignKeyDefn(ConstraintDefn *constraints, ForeignKeyDefn *foreignKey);

/* Removes the first definition named tableName (ignoring case) and frees it
 * with its columns and keys. TRUE when one was removed. */
ZStatus RemoveTableDefn(const char *tableName);

/* Frees every definition and empties the dictionary. */
void FreeAllTableDefns(void);

/* Free a record with everything it owns. No effect for null. */
void FreeTableDefn(TableDefn *tableDefn);
void FreeColumnDefn(ColumnDefn *columnDefn);
void FreeConstraintDefn(ConstraintDefn *constraints);
void FreeForeignKeyDefn(ForeignKeyDefn *foreignKey);
void FreeAllowedValues(AllowedValues *allowedValues);

/* Write every definition, or one, as debug-level log lines. */
void PrintAllTableDefns(void);
void PrintTableDefn(TableDefn *tableDefn);

/* The dictionary Vector itself (of TableDefn, in load order). */
Vector *GetTableDefnList(void);

ZORREL_END_DECLS

#endif
