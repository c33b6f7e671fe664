// One save's rows written together (see save_batch.h).
#include "db/save_batch.h"

#include <new>
#include <utility>

#include "zorrel/db/provider.h"
#include "zorrel/runtime/log.h"

namespace zorrel {

SaveBatch::~SaveBatch() {
  if (finished_) return;
  for (const auto &claim : claims_) {
    if (claim->own) RollbackTransaction(claim->handle);
  }
  release();
}

SaveBatch::Claim *SaveBatch::claim(const char *connectionName) {
  const bool named = connectionName != nullptr;
  for (const auto &claim : claims_) {
    if (claim->named == named && (!named || claim->name == connectionName)) return claim.get();
  }
  ConnectionHandle *handle = GetConnectionHandle(connectionName);
  if (handle == nullptr) return nullptr;
  try {
    auto claim = std::make_unique<Claim>();
    claim->named = named;
    if (named) claim->name = connectionName;
    claim->handle = handle;
    claims_.push_back(std::move(claim));
  } catch (const std::bad_alloc &) {
    LogError("Unable to allocate memory\n");
    ReleaseConnectionHandle(connectionName);
    return nullptr;
  }
  Claim *claim = claims_.back().get();
  // A handle already in a transaction is the caller's: its rows are
  // committed, or not, by the caller.
  if (mode_ == Mode::kTransaction && handle->inTransaction == 0) claim->own = BeginTransaction(handle) == TRUE;
  return claim;
}

RowWrite SaveBatch::write(const char *connectionName, const char *tableName, RowObject *row, RowChange change,
                          const void *identity, RowSettle settle) {
  Claim *claim = this->claim(connectionName);
  if (claim == nullptr) {
    // Without a handle the statement is still made, so that the failure
    // names it.
    const RowWrite unwritten = WriteRowChange(nullptr, tableName, row, change, identity);
    return unwritten == RowWrite::kNoStatement ? unwritten : RowWrite::kFailed;
  }
  // Nothing more is sent on a lost connection, nor into a transaction that
  // will be rolled back.
  if (claim->failed || claim->handle->connectionLost != 0) return RowWrite::kFailed;
  const RowWrite written = WriteRowChange(claim->handle, tableName, row, change, identity);
  if (written == RowWrite::kFailed && claim->own) claim->failed = true;
  if (written != RowWrite::kWritten) return written;
  try {
    claim->pending.push_back(Pending{tableName, row, identity, std::move(settle)});
  } catch (const std::bad_alloc &) {
    LogError("Unable to allocate memory\n");
    if (!claim->own) return RowWrite::kFailed;  // written, but stays changed: sent again next time
    claim->failed = true;
    return RowWrite::kFailed;
  }
  return written;
}

SaveBatch::End SaveBatch::finish() {
  finished_ = true;
  bool redo = false, lost = false;
  std::vector<Pending *> durable;
  for (const auto &claim : claims_) {
    ConnectionHandle *handle = claim->handle;
    bool committed = !claim->own;
    if (claim->own && claim->failed) {
      RollbackTransaction(handle);
    } else if (claim->own) {
      committed = CommitTransaction(handle) == TRUE;
      // A commit cut off by the lost connection may have been stored or
      // not: each row is looked up by its key before it is sent again.
      if (!committed && handle->connectionLost != 0) {
        for (const Pending &pending : claim->pending) {
          RememberUnsettled(pending.tableName, pending.row, pending.identity);
        }
      }
    }
    if (handle->connectionLost != 0) {
      lost = true;
    } else if (!committed) {
      redo = true;
    }
    if (!committed) continue;
    try {
      for (Pending &pending : claim->pending) durable.push_back(&pending);
    } catch (const std::bad_alloc &) {
      LogError("Unable to allocate memory\n");
      lost = true;  // the rows stay changed: each is looked up or sent again
    }
  }
  release();
  for (Pending *pending : durable) {
    if (pending->settle) pending->settle();
  }
  if (redo) return End::kRedo;
  return lost ? End::kFailed : End::kCommitted;
}

void SaveBatch::release() {
  for (const auto &claim : claims_) ReleaseConnectionHandle(claim->named ? claim->name.c_str() : nullptr);
}

bool SaveInBatch(const std::function<bool(SaveBatch &)> &pass) {
  bool saved = false;
  SaveBatch::End end = SaveBatch::End::kFailed;
  {
    SaveBatch batch(SaveBatch::Mode::kTransaction);
    saved = pass(batch);
    end = batch.finish();
  }
  if (end == SaveBatch::End::kRedo) {
    // Drivers differ on what a failed statement leaves of a transaction;
    // written one by one, each row succeeds or fails on its own.
    LogDebug("A row of the save failed inside its transaction; the rows are saved one by one\n");
    SaveBatch rows(SaveBatch::Mode::kRowByRow);
    saved = pass(rows);
    end = rows.finish();
  }
  return saved && end == SaveBatch::End::kCommitted;
}

}  // namespace zorrel
