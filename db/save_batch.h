// The rows of one save written together: one transaction per connection,
// each row's new state set only once its change is durable, and a failed
// row kept changed while the others are stored.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zorrel/db/connections.h"
#include "db/row_statement.h"

namespace zorrel {

// Sets a written row's new state; runs once its change is durable.
using RowSettle = std::function<void()>;

class SaveBatch {
 public:
  enum class Mode {
    kTransaction,  // a transaction per connection, committed by finish
    kRowByRow      // every row committed on its own (autocommit)
  };
  enum class End {
    kCommitted,  // every transaction of the batch committed
    kRedo,       // a row or a commit failed on a live connection: rolled back,
                 // the batch's rows are to be written again row by row
    kFailed      // a connection was lost; its rows are not settled (those whose
                 // commit was cut off are checked by key when next written)
  };

  explicit SaveBatch(Mode mode) : mode_(mode) {}
  ~SaveBatch();
  SaveBatch(const SaveBatch &) = delete;
  SaveBatch &operator=(const SaveBatch &) = delete;

  // Claims the named connection's handle for the batch (null: the only
  // connection); false when none can be had.
  bool reach(const char *connectionName) { return claim(connectionName) != nullptr; }

  // Writes the row's change on the named connection (null: the only one),
  // whose handle the batch holds until finish. `settle` runs in finish once
  // the change is durable: after the commit of the batch's transaction, or
  // at once when the row was committed on its own or the transaction is the
  // caller's (a handle already in a transaction is written on and left to
  // its owner). kFailed also when no handle can be had (the statement is
  // made and logged with the failure), and, without a statement, after the
  // connection was lost or a row failed inside the batch's transaction
  // (which finish rolls back).
  RowWrite write(const char *connectionName, const char *tableName, RowObject *row, RowChange change,
                 const void *identity, RowSettle settle);

  // Commits or rolls back each transaction of the batch, releases the
  // handles, then runs the settles of the durable rows.
  End finish();

 private:
  struct Pending {
    const char *tableName;
    RowObject *row;
    const void *identity;
    RowSettle settle;
  };
  struct Claim {
    bool named = false;
    std::string name;
    ConnectionHandle *handle = nullptr;
    bool own = false;     // the handle's transaction is the batch's
    bool failed = false;  // a row failed inside that transaction
    std::vector<Pending> pending;
  };

  Claim *claim(const char *connectionName);
  void release();

  Mode mode_;
  std::vector<std::unique_ptr<Claim>> claims_;
  bool finished_ = false;
};

// Runs `pass` (which writes rows through the batch and returns false when a
// change it asked for could not be written) in a transactional batch; when
// that batch asks for it, runs `pass` again row by row, where rows settled
// by the first batch have no change left to write. True when every change
// was saved.
bool SaveInBatch(const std::function<bool(SaveBatch &)> &pass);

}  // namespace zorrel
