// Bulk writes outside save mode: BeginBulkWrites ... EndBulkWrites holds every write the
// record and key operations make to the data and index files in memory, where reads find it,
// and writes it at the end in large writes: the records appended one after another go out as
// one write, and so does every other run of adjacent bytes.
//
// What it promises is what plain mode promises, no more: the modified mark is durable before
// the first change (BeginBulkWrites writes it), nothing is durable before FlushFileblock or
// CloseFileblock, and a program that stops inside the scope leaves a Fileblock that asks for
// a rebuild. A failure to write the held bytes is reported by EndBulkWrites (or by the flush
// or close that writes them), and the Fileblock is then left to be rebuilt, as after any
// failed write in plain mode. FlushFileblock and CloseFileblock write the held bytes first; a
// flush leaves the scope open.
#pragma once

#include "engine/types.h"

namespace tamblin {

// Codes: BulkNeedsPlainMode in save mode (batches hold their writes back there),
// BulkAlreadyOpen, NoBulkOpen.
void BeginBulkWrites(Fileblock fb);
void EndBulkWrites(Fileblock fb);

}  // namespace tamblin
