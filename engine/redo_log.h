// The redo log of batches: a committed batch costs one sync.
//
// A batch (fileblock/batch.h) changes nothing in the data and index files while it is open: its
// writes are held back in memory (engine/pending_writes.h). At the commit they go to the redo
// log, a file of its own beside the Fileblock (the data file's name with the extension "RDO"),
// as one block, which is made durable with one sync; then the commit answers. The batch's
// writes keep waiting in memory, where reads find them, until a checkpoint applies every
// committed batch to the data and index files, makes both durable and empties the log: at the
// next single save-mode operation, when the log passes CheckpointBytes or its oldest batch
// CheckpointMs, at FlushFileblock and at CloseFileblock. An open that finds a log replays its
// committed batches forward, in order, before anything else (before the dialog file's undo
// journal, which only single operations write); a batch whose block is not whole is ignored.
//
// The log, little-endian:
//   header, 16 bytes:
//      0  4  "TRDO"
//      4  2  version, 1
//      6  2  header length, 16
//      8  4  RecordLength of the data file
//     12  1  IndexCount
//     13  1  the journal stamp of the open that wrote it (engine/data_header.h): a log is
//            replayed only beside a data header of the same stamp
//     14  2  zeros
//   then blocks, one per committed batch, each:
//      0  4  "BTCH"
//      4  4  sequence number, 1 for the first block after the header, one more for each next
//      8  4  flags: 1, the block commits its batch
//     12  4  number of pieces
//     16  4  length of the pieces, in bytes
//     20  4  salt of the log's round: drawn when the log is made, one more at every checkpoint
//     24  8  check value of bytes 0..23 and the pieces (LogCheckValue)
//     32     pieces, each: 1 byte file (0 the data file, 1 the index file), 3 zeros, 4 position,
//            4 length, then that many bytes to write at that position of that file
// The replay reads blocks from the header on while each is whole (its check value agrees, its
// pieces fit), of the first block's salt and numbered one after the one before; the first that
// is not ends the log. The file is grown in steps of zeros (LogGrowBytes) and never cut while
// the Fileblock is open: a checkpoint empties the log by zeroing the first block's head, and
// the next round writes over the old one from the header on, so that a commit's sync seldom
// has a file length to make durable besides its block; what is left of an older round beyond
// the new blocks is of another salt, or not whole.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/engine_file.h"
#include "engine/fileblock.h"
#include "engine/pending_writes.h"

namespace tamblin {

constexpr std::int64_t CheckpointBytes = 8 << 20;
constexpr std::int64_t LogGrowBytes = 1 << 20;
constexpr std::int32_t CheckpointMs = 2000;
// A bulk-write scope writes what it holds once it holds this much.
constexpr std::int64_t BulkHoldBytes = 32 << 20;
// An open batch holds its writes in memory: once it holds this much, its next record or key
// call is refused (BatchTooLarge) before it changes anything, and the batch stays open to be
// committed. A variable so that tests can lower it.
extern std::int64_t BatchHoldLimit;

// The held-back writes of a Fileblock and, for batches, their log. Outside save mode the same
// holding serves a bulk-write scope (engine/bulk_writes.h): no log, and nothing synced.
struct RedoLog {
  bool Bulk = false;  // a bulk-write scope's, not a batch log
  EngineFile File;
  PendingWrites Data;
  PendingWrites Index;
  std::uint32_t Sequence = 0;       // blocks in the log since it was last emptied
  std::uint32_t Salt = 0;           // of this round of the log
  std::int64_t Size = 0;            // the end of its last block
  std::int64_t Allocated = 0;       // the file's length (zeros after Size)
  std::int32_t OldestCommitMs = -1; // time of day of the oldest batch not yet applied
};

// The log beside the dialog file `dialogName`.
std::string RedoLogName(std::string_view dialogName);

// At open, before the files are read: a log beside them that holds committed batches is
// replayed forward into the data and index files, which are then made durable, and deleted.
// A log without a committed batch, or written beside another data header, is deleted. False
// with the file layer's code on failure, and 10440 (NoDialogReadOnly) for a read-only open
// that finds committed batches.
[[nodiscard]] bool RecoverRedoLog(std::string_view dialogName, std::string_view dataName,
                                  std::string_view indexName, bool readOnly);

// Whether a log lies beside the dialog file `dialogName` (a shared open leaves it to a
// single-user open to replay, with no other program in the files).
[[nodiscard]] bool RedoLogPresent(std::string_view dialogName);

// BeginBatch: creates the log at a Fileblock's first batch (made durable with its directory
// entry) and holds back every write of the data and index files from now on.
[[nodiscard]] bool StartLoggedBatch(FileblockRecord& fb);
// CommitBatch, once the batch's pages and headers are written (into the held-back writes):
// one block of everything the batch wrote, appended and made durable. False when it failed;
// `cut` then says whether the block was cut off the log again (durably), so that no open can
// find the batch committed.
[[nodiscard]] bool CommitLoggedBatch(FileblockRecord& fb, bool& cut);
// The batch's held-back writes are forgotten (the batch undone).
void DropLoggedBatch(FileblockRecord& fb);
// Applies every committed batch to the files, makes them durable and empties the log; true
// when nothing waits (or no log exists).
[[nodiscard]] bool Checkpoint(FileblockRecord& fb);
// Checkpoints when the log has grown past CheckpointBytes or its oldest batch waited longer
// than CheckpointMs; a failure is left for the next checkpoint to meet (the batches are in
// the log) and the status is kept.
void CheckpointIfDue(FileblockRecord& fb);
// Called by every record and key call before it changes anything. Before a single save-mode
// operation changes the files (which its undo journal guards, and a replay of older batches
// must never overwrite): the checkpoint, when one is pending. Inside a batch: false
// (BatchTooLarge) once it holds BatchHoldLimit. In a bulk scope: its held bytes written once
// they reach BulkHoldBytes. True without a log.
[[nodiscard]] bool ReadyForChange(FileblockRecord& fb);
// Whether committed batches wait to be applied, or the log is not known to be empty.
[[nodiscard]] bool CheckpointPending(const FileblockRecord& fb);
// CloseFileblock: the checkpoint, then the log deleted.
[[nodiscard]] bool CloseRedoLog(FileblockRecord& fb);
// Gives the log up without writing (the Fileblock released): its file handed to `close`.
bool ReleaseRedoLog(FileblockRecord& fb, bool (*close)(EngineFile& file));

// Bulk writes: from now on the data and index files' writes are held (StartBulkWrites); the
// end writes them and stops holding, false when writing failed (the Fileblock is then left to
// be rebuilt). Pause and resume let a flush write around the held bytes.
void StartBulkWrites(FileblockRecord& fb);
[[nodiscard]] bool EndHeldWrites(FileblockRecord& fb);
void PauseHeldWrites(FileblockRecord& fb);
void ResumeHeldWrites(FileblockRecord& fb);

// The check value of a block.
std::uint64_t LogCheckValue(std::span<const std::uint8_t> head, std::span<const std::uint8_t> pieces);

}  // namespace tamblin
