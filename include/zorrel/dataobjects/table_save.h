/* Writing in-memory tables back to the database: the changed rows of one
 * table, of every loaded table or of the tables in savetableslist.txt, and
 * the rows of XML table documents (defaultdata.txt fills a new database). */
#ifndef ZORREL_DATAOBJECTS_TABLE_SAVE_H
#define ZORREL_DATAOBJECTS_TABLE_SAVE_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* Told after each row a save writes (whether or not its statement ran): the
 * table, the rows of it written so far in this pass and the changed rows it
 * has in all. A save that falls back to writing row by row starts a second
 * pass. Runs on the saving thread with the criteria lock held: it must not
 * select, delete by criteria or save. */
typedef void (*SaveProgressHandler)(const char *tableName, int64_t rowsDone, int64_t rowsTotal,
                                    void *context);

/* Sets the handler (null: none) for every later save of the process; call
 * it while no save runs. */
void SetSaveProgressHandler(SaveProgressHandler handler, void *context);

/* Writes the table's changed rows under the criteria lock: stored and
 * updated rows (state 5) are updated, stored rows marked deleted are deleted
 * and removed from the table, new rows (state 2 or 6) are inserted; saved
 * rows get state 1. A row whose statement fails (or cannot be generated)
 * keeps its state for the next save; when the connection was lost while the
 * statement ran, the next save first looks the row up by its key (by all
 * its values in a table without a key): found unchanged it is taken as
 * saved, found with other values an insert is sent as an update. BLOB values
 * are bound whole; a text holding a zero byte or a floating value that is not
 * finite leaves the row unsaved. TRUE when every changed row was saved;
 * FALSE when the table is not loaded, has no data-source map entry or no
 * connection, or a row was not saved. */
ZStatus SaveTable(const char *tableName);

/* SaveTable for every loaded table, in registry order. TRUE. */
ZStatus SaveAllTables(void);

/* SaveTable for every line of "<root>/data/savetableslist.txt" (the name up
 * to the first space). TRUE, also when the list is missing. */
ZStatus SaveTablesFromList(void);

/* Writes the rows of every XML document named in "../data/defaultdata.txt"
 * (else "<root>/data/defaultdata.txt"), each document found in the list's
 * folder. TRUE when every document was saved or the list is missing. */
ZStatus SaveDefaultData(void);

/* Reads the XML table document into the in-memory tables and saves every
 * table it names (in batches of 50 names). FALSE when the document cannot
 * be read. */
ZStatus SaveDataInXML(const char *path);

ZORREL_END_DECLS

#endif
