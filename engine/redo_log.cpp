// Writing the redo log: the block of a committed batch, the checkpoint that applies the
// committed batches to the files, and the log's life beside an open Fileblock.
#include "engine/redo_log.h"

#include <memory>
#include <new>
#include <random>
#include <vector>

#include "engine/call_guard.h"
#include "engine/redo_log_format.h"

namespace tamblin {

using namespace redo;

std::int64_t BatchHoldLimit = std::int64_t{256} << 20;

namespace {

constexpr std::int32_t DayMs = 86'400'000;
// The largest piece of one gathered write.
constexpr std::int64_t LargestWrite = std::int64_t{1} << 30;

void Detach(FileblockRecord& fb) {
  fb.DataFile.Pending = nullptr;
  fb.IndexFile.Pending = nullptr;
}

// The files' writes are held back while a batch is open or committed batches wait.
void AttachAsNeeded(FileblockRecord& fb) {
  RedoLog& log = *fb.Redo;
  const bool held = log.Bulk || log.Data.BatchOpen() || !log.Data.Committed().Empty() ||
                    !log.Index.Committed().Empty();
  fb.DataFile.Pending = held ? &log.Data : nullptr;
  fb.IndexFile.Pending = held ? &log.Index : nullptr;
}

// Creates the log file for its first block, with the header in front of the block.
bool CreateLogFile(FileblockRecord& fb, std::vector<std::uint8_t>& header) {
  RedoLog& log = *fb.Redo;
  const std::string name = RedoLogName(fb.DialogFile.Name);
  if (!AssignName(log.File, name) || !RegularOrAbsent(name)) return false;
  CreateFile(log.File);
  if (EngineOk) LockFile(log.File, true);
  log.Allocated = 0;
  header.resize(HeaderLength);
  LogHeader{fb.RecordLength(), fb.IndexCount, fb.JournalStamp}.EncodeTo(header.data());
  return EngineOk;
}

void AppendPieces(std::vector<std::uint8_t>& block, std::uint8_t file, const ByteRuns& runs,
                  std::int32_t& count) {
  for (const auto& [start, bytes] : runs.Runs()) {
    std::uint8_t head[PieceHeadLength] = {};
    head[0] = file;
    Put32(head + 4, static_cast<std::int32_t>(start));
    Put32(head + 8, static_cast<std::int32_t>(bytes.size()));
    block.insert(block.end(), head, head + PieceHeadLength);
    block.insert(block.end(), bytes.begin(), bytes.end());
    ++count;
  }
}

// The block of everything the open batch wrote; empty when it wrote nothing.
std::vector<std::uint8_t> BatchBlock(const RedoLog& log) {
  std::vector<std::uint8_t> block;
  const ByteRuns& data = log.Data.Batch();
  const ByteRuns& index = log.Index.Batch();
  if (data.Empty() && index.Empty()) return block;
  block.reserve(static_cast<std::size_t>(BlockHeadLength + data.HeldBytes() + index.HeldBytes() +
                                         PieceHeadLength * (data.Runs().size() + index.Runs().size())));
  block.resize(BlockHeadLength);
  BlockHead head;
  head.Sequence = log.Sequence + 1;
  head.Salt = log.Salt;
  head.Flags = CommitsBatch;
  AppendPieces(block, DataFilePiece, data, head.PieceCount);
  AppendPieces(block, IndexFilePiece, index, head.PieceCount);
  head.PiecesLength = static_cast<std::int32_t>(block.size() - BlockHeadLength);
  head.EncodeTo(block.data());
  Put64(block.data() + CheckAt,
        LogCheckValue({block.data(), static_cast<std::size_t>(CheckAt)},
                      {block.data() + BlockHeadLength, block.size() - BlockHeadLength}));
  return block;
}

// Writes the runs to the file where they belong, each in one write.
void ApplyRuns(EngineFile& file, const ByteRuns& runs) {
  for (const auto& [start, bytes] : runs.Runs()) {
    const auto position = static_cast<std::int32_t>(start);
    const auto length = static_cast<std::int64_t>(bytes.size());
    if (length <= TransferPiece) {
      WriteAt(file, position, static_cast<std::int32_t>(length), bytes.data());
    } else {
      SeekFile(file, position);
      for (std::int64_t at = 0; EngineOk && at < length; at += LargestWrite) {
        const platform::WritePiece piece{bytes.data() + at,
                                         static_cast<std::uint32_t>(std::min(LargestWrite, length - at))};
        WriteGathered(file, {&piece, 1});
      }
    }
    if (!EngineOk) return;
  }
}

}  // namespace

std::string RedoLogName(std::string_view dialogName) { return ForceExtension(dialogName, "RDO"); }

std::uint64_t LogCheckValue(std::span<const std::uint8_t> head, std::span<const std::uint8_t> pieces) {
  std::uint64_t h = 0x243F6A8885A308D3ull ^ (head.size() * 31 + pieces.size());
  auto mix = [&h](std::uint64_t word) {
    h ^= word;
    h *= 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  };
  for (std::span<const std::uint8_t> part : {head, pieces}) {
    std::size_t i = 0;
    for (; i + 8 <= part.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, part.data() + i, 8);
      mix(word);
    }
    std::uint64_t tail = 0;
    for (std::size_t j = 0; i + j < part.size(); ++j) tail |= std::uint64_t{part[i + j]} << (8 * j);
    mix(tail ^ 0xA5);
  }
  return h;
}

bool StartLoggedBatch(FileblockRecord& fb) {
  if (!fb.Redo) {
    fb.Redo = new RedoLog;
    fb.Redo->Size = HeaderLength;  // the log file is made with its first block
    fb.Redo->Salt = static_cast<std::uint32_t>(std::random_device{}());
  }
  fb.Redo->Data.OpenBatch();
  fb.Redo->Index.OpenBatch();
  AttachAsNeeded(fb);
  return true;
}

bool CommitLoggedBatch(FileblockRecord& fb, bool& cut) {
  RedoLog& log = *fb.Redo;
  cut = true;
  std::vector<std::uint8_t> block;
  try {
    block = BatchBlock(log);
  } catch (const std::bad_alloc&) {
    SetError(NoMemory);  // nothing written: the batch is undone
    return false;
  }
  if (!block.empty()) {
    const bool created = !log.File.IsOpen();
    std::vector<std::uint8_t> header;
    if (created) CreateLogFile(fb, header);
    // Past the file's end the log grows by a step of zeros with this block, so that the next
    // commits write inside the file.
    const std::int64_t end = log.Size + static_cast<std::int64_t>(block.size());
    const std::vector<std::uint8_t> zeros(
        static_cast<std::size_t>(end > log.Allocated ? LogGrowBytes : 0));
    const platform::WritePiece pieces[] = {
        {header.data(), static_cast<std::uint32_t>(header.size())},
        {block.data(), static_cast<std::uint32_t>(block.size())},
        {zeros.data(), static_cast<std::uint32_t>(zeros.size())}};
    const std::int32_t at = created ? 0 : static_cast<std::int32_t>(log.Size);
    if (EngineOk) SeekFile(log.File, at);
    if (EngineOk) WriteGathered(log.File, created ? std::span(pieces) : std::span(pieces + 1, 2));
    if (EngineOk) FlushFile(log.File);
    // The log must outlive a power cut as surely as the batch it holds: a new log's directory
    // entry is durable before the commit answers.
    if (EngineOk && created) SyncDirectoryOf(log.File.Name);
    if (!EngineOk) {
      // Whatever of the block reached the disk must not commit the batch at the next open.
      KeepStatus failure(KeepStatus::Cleared);
      if (log.File.IsOpen()) {
        SeekFile(log.File, at);
        if (EngineOk) WriteFile(log.File, nullptr, 0);
        if (EngineOk) FlushFile(log.File);
      }
      cut = EngineOk;
      log.Allocated = at;
      // A log made for this block goes again (emptied first: its delete may not last), so that
      // the next commit makes it anew, header and all.
      if (created && log.File.IsOpen()) {
        CloseFile(log.File);
        if (cut) DeleteFile(log.File);
        log.File.Handle = -1;
      }
      return false;
    }
    if (!zeros.empty()) log.Allocated = end + LogGrowBytes;
    log.Size += static_cast<std::int64_t>(block.size());
    log.Sequence += 1;
    if (log.OldestCommitMs < 0) log.OldestCommitMs = TimeOfDayMs();
  }
  log.Data.CommitBatch();
  log.Index.CommitBatch();
  AttachAsNeeded(fb);
  return true;
}

void DropLoggedBatch(FileblockRecord& fb) {
  if (!fb.Redo) return;
  fb.Redo->Data.DropBatch();
  fb.Redo->Index.DropBatch();
  AttachAsNeeded(fb);
}

bool Checkpoint(FileblockRecord& fb) {
  if (!fb.Redo) return true;
  RedoLog& log = *fb.Redo;
  const bool data = !log.Data.Committed().Empty();
  const bool index = !log.Index.Committed().Empty();
  if (data || index) {
    Detach(fb);
    if (data) ApplyRuns(fb.DataFile, log.Data.Committed());
    if (EngineOk && index) ApplyRuns(fb.IndexFile, log.Index.Committed());
    // Outside save mode nothing is durable before a flush or a close, which sync themselves.
    if (EngineOk && !log.Bulk && data && index) FlushFilesTogether(fb.DataFile, fb.IndexFile);
    else if (EngineOk && !log.Bulk) FlushFile(data ? fb.DataFile : fb.IndexFile);
    if (EngineOk) {
      log.Data.ClearCommitted();
      log.Index.ClearCommitted();
    }
    AttachAsNeeded(fb);
    if (!EngineOk && log.Bulk) fb.RebuildNeeded = true;  // what reached the files is not known
    if (!EngineOk) return false;  // the log still holds every batch: the next try applies them again
  }
  if (log.Size > HeaderLength) {
    // Only once the files hold the batches durably may the log forget them; and it must have
    // forgotten them durably before a single operation changes the files, or an open after a
    // power cut would replay old batches over that change.
    const std::uint8_t noBlock[BlockHeadLength] = {};
    WriteAt(log.File, HeaderLength, BlockHeadLength, noBlock);
    if (EngineOk) FlushFile(log.File);
    if (!EngineOk) return false;
    log.Size = HeaderLength;
    log.Sequence = 0;
    log.Salt += 1;
  }
  log.OldestCommitMs = -1;
  return true;
}

void CheckpointIfDue(FileblockRecord& fb) {
  if (!fb.Redo || fb.Batch) return;
  const RedoLog& log = *fb.Redo;
  bool due = log.Size > CheckpointBytes;
  if (!due && log.OldestCommitMs >= 0) {
    std::int32_t waited = TimeOfDayMs() - log.OldestCommitMs;
    if (waited < 0) waited += DayMs;
    due = waited > CheckpointMs;
  }
  if (due) KeepingStatus([&] { (void)Checkpoint(fb); }, KeepStatus::Cleared);
}

bool ReadyForChange(FileblockRecord& fb) {
  if (fb.Redo && fb.Redo->Bulk) {
    // A bulk scope holds the operation's writes too, and writes them once it holds enough.
    const RedoLog& log = *fb.Redo;
    return log.Data.Committed().HeldBytes() + log.Index.Committed().HeldBytes() < BulkHoldBytes ||
           Checkpoint(fb);
  }
  if (fb.Batch) {
    const RedoLog& log = *fb.Redo;
    if (log.Data.Batch().HeldBytes() + log.Index.Batch().HeldBytes() < BatchHoldLimit) return true;
    SetError(BatchTooLarge);
    return false;
  }
  return !CheckpointPending(fb) || Checkpoint(fb);
}

void StartBulkWrites(FileblockRecord& fb) {
  fb.Redo = new RedoLog;
  fb.Redo->Bulk = true;
  fb.Redo->Size = HeaderLength;  // no log
  AttachAsNeeded(fb);
}

bool EndHeldWrites(FileblockRecord& fb) {
  const bool written = Checkpoint(fb);
  Detach(fb);
  delete fb.Redo;
  fb.Redo = nullptr;
  return written;
}

void PauseHeldWrites(FileblockRecord& fb) { Detach(fb); }

void ResumeHeldWrites(FileblockRecord& fb) {
  if (fb.Redo) AttachAsNeeded(fb);
}

bool CheckpointPending(const FileblockRecord& fb) {
  if (!fb.Redo) return false;
  const RedoLog& log = *fb.Redo;
  return log.Size > HeaderLength || !log.Data.Committed().Empty() || !log.Index.Committed().Empty();
}

bool CloseRedoLog(FileblockRecord& fb) {
  if (!fb.Redo) return true;
  const bool applied = Checkpoint(fb);
  Detach(fb);
  RedoLog* log = fb.Redo;
  fb.Redo = nullptr;
  // An empty log left behind (its delete lost at a power cut) replays nothing; one that still
  // holds batches the files may lack is kept for the next open to replay.
  if (log->File.IsOpen()) {
    KeepingStatus([&] {
      CloseFile(log->File);
      if (applied && EngineOk) DeleteFile(log->File);
    });
  }
  delete log;
  return applied;
}

bool ReleaseRedoLog(FileblockRecord& fb, bool (*close)(EngineFile& file)) {
  if (!fb.Redo) return true;
  Detach(fb);
  const bool closed = close(fb.Redo->File);
  delete fb.Redo;
  fb.Redo = nullptr;
  return closed;
}

}  // namespace tamblin
