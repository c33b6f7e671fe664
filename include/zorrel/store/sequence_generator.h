/* Unique integer identifiers for columns whose definition names a sequence.
 * Sequences live in the database table SeqGenState (SEQNAME, CURRENTBATCHEND),
 * one row per sequence holding the end of the last batch handed out. The
 * generator reserves batches of SEQUENCE_BATCH_SIZE identifiers there and
 * hands them out from the process-wide sequence map without touching the
 * database until the batch is used up. */
#ifndef ZORREL_STORE_SEQUENCE_GENERATOR_H
#define ZORREL_STORE_SEQUENCE_GENERATOR_H

#include "zorrel/runtime/hash_table.h"
#include "zorrel/runtime/status.h"
#include "zorrel/store/data_dictionary.h"

ZORREL_BEGIN_DECLS

#define SEQUENCE_BATCH_SIZE 300
#define SEQUENCE_MAP_BUCKETS 50

/* The in-memory state of one sequence: the next identifier to hand out and
 * the last identifier of the current batch (used up when batchEnd < next). */
typedef struct SequencePair {
  int32_t next;
  int32_t batchEnd;
} SequencePair;

/* The sequence map: sequence name -> SequencePair (heap). */
extern HashTable gv_sequenceMap;

/* Makes the sequence map empty (SEQUENCE_MAP_BUCKETS buckets), freeing any
 * pairs it held, and installs GenerateID as the identifier generator of the
 * table store. FALSE when memory runs out. */
ZStatus InitSequenceMap(void);

/* Frees every pair and the map and removes the identifier generator. */
void FreeSequenceMap(void);

/* Reserves a batch for every generator column of every dictionary table, in
 * dictionary order. TRUE; FALSE at the first table definition without
 * columns (later tables get no batch). */
ZStatus SequenceGenerator(void);

/* Reserves the next batch of the sequence in SeqGenState through the
 * connection serving the table (null or unmapped: the default connection)
 * and stores the new pair in the map. TRUE or FALSE. */
ZStatus UpdateSeqGen(const char *tableName, const char *sequenceName);

/* The next identifier of the column's sequence, or -1 (no map entry, or the
 * batch cannot be refreshed). One sequence hands out one identifier at a
 * time. */
int32_t GenerateID(const char *tableName, ColumnDefn *column);

/* The next identifier of the sequence "INSTANCE_ID" (refreshed through the
 * default connection), or -1 when the map has no such sequence. */
int32_t GenerateInstanceID(void);

ZORREL_END_DECLS

#endif
