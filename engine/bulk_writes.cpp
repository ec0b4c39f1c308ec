/*
 * Opens and closes the scope in which data and index writes are held in memory, with fb->Redo as
 * the sign that one is open; in save mode both calls end in an error.
 */
#include "engine/bulk_writes.h"

#include "engine/call_guard.h"
#include "engine/redo_log.h"
#include "engine/slots.h"

namespace tamblin {

void BeginBulkWrites(Fileblock fb) {
  EnterCall(fb, ReqWrites | ReqChanges, 0);
  if (EngineOk) {
    if (fb->SaveMode) SetError(BulkNeedsPlainMode);
    else if (fb->Redo) SetError(BulkAlreadyOpen);
    else if (MarkModified(*fb)) StartBulkWrites(*fb);  // the mark reaches the file first
  }
  LeaveCall(fb);
}

void EndBulkWrites(Fileblock fb) {
  EnterCall(fb, ReqWrites | ReqChanges, 0);
  if (EngineOk) {
    if (fb->SaveMode || !fb->Redo) SetError(NoBulkOpen);
    else (void)EndHeldWrites(*fb);
  }
  LeaveCall(fb);
}

}  // namespace tamblin
