// Save mode: the write-ahead journal in the dialog file and the repair that replays it.
//
// A journal is byte 0 (reserved) followed by records: header records (tag 1000, the
// section, its 26-byte image, a slot value) and page records (tagged by their item count).
#pragma once

#include <cstdint>

#include "engine/data_header.h"
#include "engine/error_codes.h"
#include "engine/fileblock.h"

namespace tamblin {

constexpr std::uint16_t HeaderRecordTag = 1000;
constexpr std::uint16_t EndRecordTag = 2000;
constexpr std::int32_t HeaderRecordLength = 34;
constexpr std::int32_t RestoreHeaderOnly = -2;
constexpr std::int32_t IndexHeaderMarker = -2;  // stands for the index header in JournaledPages
// Byte 21 of a header image is not part of either header. A header record carrying this mark
// there only writes its slot value back as the link of the slot its image names as FreeHead,
// and leaves the header alone; so does a slot value of 0, which no free chain holds and which
// only DeleteRecord writes, to restore the FreeLink of a record in use.
constexpr int RelinkMarkOffset = 21;
constexpr std::uint8_t RelinkOnlyMark = 1;

// Pages and the header already journaled by the running key operation (in a batch: by the
// batch, for every section, and not cleared between its operations).
void ClearJournaledPages();
// True if page (or IndexHeaderMarker) of section k is in the list; otherwise adds it and
// answers false.
bool IsJournaled(FileblockRecord& fb, int k, std::int32_t page);

bool WriteHeaderRecord(FileblockRecord& fb, int section, const std::uint8_t image[HeaderImageLength],
                       std::int32_t slotValue);
// Two header records in one write: the first writes `link` back into `slot` (a link of 0
// restores a record's FreeLink), the second puts the header back to `image` with `slotValue`.
// The first carries the relink mark, so that a power cut that leaves only it (a write torn
// between the two) cannot leave the header naming `slot` as the head of the free chain.
bool WriteRelinkRecords(FileblockRecord& fb, int section, std::int32_t slot, std::int32_t link,
                        const std::uint8_t image[HeaderImageLength], std::int32_t slotValue);
// One marked record that writes `link` back into `slot` and leaves the header alone (a slot
// taken from, or given to, a free chain whose header is journaled already in this batch).
bool WriteRelinkOnly(FileblockRecord& fb, int section, std::int32_t slot, std::int32_t link);
// Makes the journal durable, leaving the dialog file positioned at its end.
bool CommitJournal(FileblockRecord& fb);
// The same, only when journal records were written since it was last made durable.
bool CommitJournalIfUnsynced(FileblockRecord& fb);
// Cuts the dialog file back to its reserved byte and makes that durable. The second form says
// whether the cut was made: when only making it durable failed, no journal is left to replay,
// and the operation's own changes, durable before the journal ends, stay.
bool EndJournal(FileblockRecord& fb);
bool EndJournal(FileblockRecord& fb, bool& cut);
// Replays the journal from its last record back to its first; EngineOk on success, else 10180
// (or 10430 when read-only).
bool RepairFileblock(FileblockRecord& fb);
// Ends a changing operation in save mode. Without an error code the journal is cut back (a
// refusal such as a duplicate key keeps its status); when that fails, or the operation failed,
// the journal is replayed, and a successful replay is reported as `restoredCode`.
void FinishSaveModeOperation(FileblockRecord& fb, ErrorCode restoredCode);

// The header journaling of one key operation on index k: the image is taken at the start;
// later page allocations that come from the free chain are journaled so that replay puts
// every reused page back on the chain.
void BeginHeaderJournal(FileblockRecord& fb, int k);
// After a NewPage in save mode: writes the header record when the header is not yet journaled
// (slot value from TakenFromChain), or records the extra chain link of a later reused page.
bool JournalPageAllocation(FileblockRecord& fb, int k);
// Writes the header record with slot value -2 unless the header is journaled already.
bool JournalHeaderOnce(FileblockRecord& fb, int k);

}  // namespace tamblin
