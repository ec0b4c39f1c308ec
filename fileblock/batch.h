// Atomic batches in save mode: BeginBatch ... CommitBatch (or AbortBatch) group any number of
// AddRecord, DeleteRecord, AddKey and DeleteKey into one change. While the batch is open its
// writes are held back in memory (the files do not change); the commit writes all of them to
// the redo log in one block and makes it durable with one sync, then answers (engine/redo_log.h).
// The data and index files receive the committed batches at the next checkpoint: the next
// single save-mode operation, a log past its size or age threshold, FlushFileblock and
// CloseFileblock. Abort, or a crash before the commit's sync, leaves the Fileblock as it was
// before the batch; a crash after it, however the files were left, is replayed forward by the
// next open to the state after the batch.
//
// What a committed batch guarantees: once CommitBatch answers success, every operation of the
// batch survives a crash or a power cut (the log block and, for a new log, its directory entry
// are durable); none of it is seen by the files before that, and none of it is ever half seen
// after a replay. A CommitBatch that fails undoes the batch (BatchRestored, class 3); one that
// could not even cut its block off the log again reports RepairFailed, and every change is
// refused until the next open decides from the log.
//
// A failing operation inside the batch:
// - refused before it changed anything (a class-1 answer such as DuplicateKey or
//   KeyToDeleteNotFound, or a refused argument: a key number, a key too long, a record number,
//   a record that is free, a FreeLink that is not 0, PutRecord): the batch stays open as it
//   was, and CommitBatch commits the batch's other operations;
// - any other failure (a read of the files that fails, the memory for the held writes running
//   out): the whole batch is undone and closed, and the operation reports its class-3 code
//   (10001..10004).
// So after a failure in a batch, class 3 says the batch is gone, any other code that the
// operation did nothing. CloseFileblock with a batch open undoes the batch.
//
// Inside a batch PutRecord is refused, and a data slot freed in the batch is not handed out
// again in it; AddRecord appends instead. The held writes live in memory, at most
// BatchHoldLimit (256 MiB) of them: once a batch holds that much its next record or key call is
// refused with BatchTooLarge before it changes anything, and the batch stays open to be
// committed (a refusal as above).
#pragma once

#include "engine/types.h"

namespace tamblin {

// Codes: BatchNeedsSaveMode outside save mode, BatchAlreadyOpen, NoBatchOpen; BatchRestored
// (class 3): the commit failed and the batch was undone; RepairFailed: see above.
void BeginBatch(Fileblock fb);
void CommitBatch(Fileblock fb);
void AbortBatch(Fileblock fb);

}  // namespace tamblin
