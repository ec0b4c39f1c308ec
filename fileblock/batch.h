// Atomic batches in save mode: BeginBatch ... CommitBatch (or AbortBatch) group any number of
// AddRecord, DeleteRecord, AddKey and DeleteKey into one journal cycle. Every header and page
// is journaled once per batch, before its first change; the changed pages and headers reach
// their files only at the commit, which makes the journal durable, then the files, then ends
// the journal. Abort, or a crash before the journal ended, puts the Fileblock back as it was
// before the batch (the replay runs the journal from its end backwards, so that the earliest
// image of every header and slot link is the one that stays).
//
// A failing operation inside the batch:
// - refused before it changed anything (a class-1 answer such as DuplicateKey or
//   KeyToDeleteNotFound, or a refused argument: a key number, a key too long, a record number,
//   a record that is free, a FreeLink that is not 0, PutRecord): the batch stays open as it
//   was, and CommitBatch commits the batch's other operations;
// - any other failure: the whole batch is undone and closed, and the operation reports its
//   class-3 code (10001..10004), or RepairFailed when the undoing failed.
// So after a failure in a batch, class 3 or RepairFailed says the batch is gone, any other
// code that the operation did nothing. CloseFileblock with a batch open undoes the batch.
//
// Inside a batch PutRecord is refused (the journal holds no record images), and a data slot
// freed in the batch is not handed out again in it (its record would be overwritten, and the
// journal could not give it back); AddRecord appends instead.
#pragma once

#include "engine/types.h"

namespace tamblin {

// Codes: BatchNeedsSaveMode outside save mode, BatchAlreadyOpen, NoBatchOpen; BatchRestored
// (class 3): the commit failed and the batch was undone.
void BeginBatch(Fileblock fb);
void CommitBatch(Fileblock fb);
void AbortBatch(Fileblock fb);

}  // namespace tamblin
