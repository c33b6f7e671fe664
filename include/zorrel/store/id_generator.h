/* Identifier generation for columns whose definition names a sequence. The
 * sequence generator installs its GenerateID here when it starts; until one
 * is installed every request answers -1, the result that means "no
 * identifier". Readers of table data (the XML reader) ask through
 * GenerateIdentifier so that they work the same with or without it. */
#ifndef ZORREL_STORE_ID_GENERATOR_H
#define ZORREL_STORE_ID_GENERATOR_H

#include "zorrel/runtime/status.h"
#include "zorrel/store/data_dictionary.h"

ZORREL_BEGIN_DECLS

/* The next identifier of the column's sequence, or -1 when there is none. */
typedef int32_t (*IdentifierGenerator)(const char *tableName, ColumnDefn *column);

/* Installs the generator (null removes it) and returns the one installed
 * before, or null. */
IdentifierGenerator SetIdentifierGenerator(IdentifierGenerator generator);

/* The installed generator, or null. */
IdentifierGenerator GetIdentifierGenerator(void);

/* The installed generator's identifier for the column of the table; -1
 * when no generator is installed or the column is null or names no
 * sequence. */
int32_t GenerateIdentifier(const char *tableName, ColumnDefn *column);

ZORREL_END_DECLS

#endif
