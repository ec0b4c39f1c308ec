// Save mode: the write-ahead journal in the dialog file and the repair that replays it.
//
// The journal is byte 0 (reserved) followed by the records of engine/journal_records.h. The
// changing operations write them through their journal scope (engine/journal_scope.h), which
// knows what the operation has journaled; what follows here works on the file itself.
#pragma once

#include <cstdint>
#include <span>

#include "engine/error_codes.h"
#include "engine/fileblock.h"
#include "engine/journal_records.h"
#include "engine/journal_scope.h"
#include "platform/file_services.h"

namespace tamblin {

// Appends encoded records to the journal in one write (a gathered one for several pieces).
[[nodiscard]] bool WriteJournal(FileblockRecord& fb, std::span<const platform::WritePiece> pieces);
// Writes the before-image of one page and marks the page so that it reaches the index file
// only once the journal is durable. For callers without a journal scope (tests); the scope
// journals pages itself, several in one write.
[[nodiscard]] bool JournalPage(IndexPage* page);
// Makes the journal durable, leaving the dialog file positioned at its end; the page buffer's
// marks of this Fileblock's pages go with it.
[[nodiscard]] bool CommitJournal(FileblockRecord& fb);
// Cuts the dialog file back to its reserved byte and makes that durable. The second form says
// whether the cut was made: when only making it durable failed, no journal is left to replay,
// and the operation's own changes, durable before the journal ends, stay.
[[nodiscard]] bool EndJournal(FileblockRecord& fb);
[[nodiscard]] bool EndJournal(FileblockRecord& fb, bool& cut);
// Replays the journal from its last record back to its first; EngineOk on success, else
// RepairFailed (or NoRepairReadOnly when read-only).
[[nodiscard]] bool RepairFileblock(FileblockRecord& fb);
// Ends a changing operation in save mode. Without an error code the journal is cut back (a
// refusal such as a duplicate key keeps its status); when that fails, or the operation failed,
// the journal is replayed, and a successful replay is reported as `restoredCode`.
void FinishSaveModeOperation(FileblockRecord& fb, ErrorCode restoredCode);

// Nothing to reset: what an operation journaled goes with its journal scope. Tests call it
// between their steps.
inline void ClearJournaledPages() {}

}  // namespace tamblin
