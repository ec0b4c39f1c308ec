// Replaying a redo log at open: every committed batch, forward and in order, into the data
// and index files, before the open reads them.
//
// A batch is in the log only if its block is whole, its check value agrees, it is of the
// first block's salt, and every block before it is too: the commit's one sync made all of them durable together, and a power cut
// before it leaves a block cut short, torn or with holes of zeros, which ends the log there.
// Replaying writes the very bytes the batches wrote, so a replay cut short by another power
// cut is simply done again at the next open; the log goes only once the files are durable.
#include "engine/redo_log.h"

#include <vector>

#include "engine/call_guard.h"
#include "engine/data_header.h"
#include "engine/redo_log_format.h"

namespace tamblin {

using namespace redo;

namespace {

struct Piece {
  std::uint8_t File = 0;
  std::int32_t Position = 0;
  std::int32_t Length = 0;
  const std::uint8_t* Bytes = nullptr;
};

// The pieces of the committed batches, in log order; the header is checked by the caller.
std::vector<Piece> CommittedPieces(const std::vector<std::uint8_t>& log) {
  std::vector<Piece> committed, batch;
  std::size_t at = HeaderLength;
  std::uint32_t salt = 0;
  for (std::uint32_t sequence = 1;; ++sequence) {
    BlockHead head;
    if (log.size() - at < static_cast<std::size_t>(BlockHeadLength) || !head.DecodeFrom(&log[at]) ||
        head.Sequence != sequence || (sequence > 1 && head.Salt != salt))
      break;
    salt = head.Salt;
    const std::size_t piecesAt = at + BlockHeadLength;
    if (log.size() - piecesAt < static_cast<std::size_t>(head.PiecesLength)) break;
    const std::span<const std::uint8_t> pieces{&log[piecesAt], static_cast<std::size_t>(head.PiecesLength)};
    if (Get64(&log[at + CheckAt]) != LogCheckValue({&log[at], static_cast<std::size_t>(CheckAt)}, pieces))
      break;
    bool whole = true;
    std::size_t p = 0;
    for (std::int32_t i = 0; i < head.PieceCount && whole; ++i) {
      whole = pieces.size() - p >= static_cast<std::size_t>(PieceHeadLength);
      if (!whole) break;
      Piece piece{pieces[p], Get32(&pieces[p + 4]), Get32(&pieces[p + 8]), nullptr};
      p += PieceHeadLength;
      whole = piece.File <= IndexFilePiece && piece.Position >= 0 && piece.Length >= 0 &&
              pieces.size() - p >= static_cast<std::size_t>(piece.Length) &&
              std::int64_t{piece.Position} + piece.Length <= INT32_MAX;
      piece.Bytes = &pieces[p];
      p += static_cast<std::size_t>(piece.Length);
      if (whole) batch.push_back(piece);
    }
    if (!whole || p != pieces.size()) break;
    if (head.Flags & CommitsBatch) {
      committed.insert(committed.end(), batch.begin(), batch.end());
      batch.clear();
    }
    at = piecesAt + pieces.size();
  }
  return committed;
}

bool ReadWhole(EngineFile& file, std::vector<std::uint8_t>& bytes) {
  std::int32_t size = 0;
  FileSize(file, size);
  if (!EngineOk) return false;
  bytes.resize(static_cast<std::size_t>(size));
  if (size > 0) ReadAt(file, 0, size, bytes.data());
  return EngineOk;
}

// Whether the data file's header is that of the files the log was written beside.
bool BelongsTo(EngineFile& data, const LogHeader& header) {
  std::uint8_t bytes[DataHeader::EncodedLength];
  ReadAt(data, 0, DataHeader::EncodedLength, bytes);
  if (!EngineOk) return false;
  DataHeader found;
  found.DecodeFrom(bytes);
  return found.RecordLength == header.RecordLength && found.IndexCount == header.IndexCount &&
         found.JournalStamp == header.Stamp && header.Stamp != 0;
}

void WritePieces(EngineFile& file, std::uint8_t which, const std::vector<Piece>& pieces) {
  for (const Piece& piece : pieces) {
    if (piece.File != which) continue;
    WriteAt(file, piece.Position, piece.Length, piece.Bytes);
    if (!EngineOk) return;
  }
}

bool OpenForReplay(EngineFile& file, std::string_view name) {
  if (!AssignName(file, name)) return false;
  OpenFile(file, false, false);
  if (EngineOk) LockFile(file, true);
  return EngineOk;
}

// Replays the pieces into the files and makes them durable; the log is the caller's.
// A log written beside another data header (another Fileblock's, or these files before a
// copy was put back) replays nothing.
bool Replay(const std::vector<Piece>& pieces, const LogHeader& header, std::string_view dataName,
            std::string_view indexName) {
  EngineFile data, index;
  bool indexPieces = false;
  for (const Piece& piece : pieces) indexPieces = indexPieces || piece.File == IndexFilePiece;
  if (OpenForReplay(data, dataName) && BelongsTo(data, header)) {
    WritePieces(data, DataFilePiece, pieces);
    if (EngineOk && indexPieces && OpenForReplay(index, indexName))
      WritePieces(index, IndexFilePiece, pieces);
    if (EngineOk && indexPieces) FlushFilesTogether(data, index);
    else if (EngineOk) FlushFile(data);
  }
  const bool replayed = EngineOk;
  KeepingStatus([&] {
    if (index.IsOpen()) CloseFile(index);
    if (data.IsOpen()) CloseFile(data);
  });
  return replayed;
}

}  // namespace

bool RedoLogPresent(std::string_view dialogName) {
  bool present = false;
  KeepingStatus([&] { present = FileExists(RedoLogName(dialogName)); });
  return present;
}

bool RecoverRedoLog(std::string_view dialogName, std::string_view dataName, std::string_view indexName,
                    bool readOnly) {
  const std::string name = RedoLogName(dialogName);
  bool present = false;
  KeepingStatus([&] { present = FileExists(name); });  // its absence is no news to the caller
  if (!present) return true;
  if (!RegularOrAbsent(name)) return false;
  EngineFile log;
  if (!AssignName(log, name)) return false;
  OpenFile(log, false, readOnly);
  if (EngineOk) LockFile(log, !readOnly);
  std::vector<std::uint8_t> bytes;
  if (!EngineOk || !ReadWhole(log, bytes)) {
    KeepingStatus([&] { if (log.IsOpen()) CloseFile(log); });
    return false;
  }
  LogHeader header;
  std::vector<Piece> pieces;
  if (bytes.size() >= static_cast<std::size_t>(HeaderLength) && header.DecodeFrom(bytes.data()))
    pieces = CommittedPieces(bytes);
  if (!pieces.empty() && readOnly) SetError(NoDialogReadOnly);
  else if (!pieces.empty()) Replay(pieces, header, dataName, indexName);
  const bool recovered = EngineOk;
  KeepingStatus([&] { CloseFile(log); });
  if (!recovered || readOnly) return recovered;
  // The log goes once what it held is durable in the files (or it held nothing for them),
  // and durably: an old log found at a later open would replay over newer changes.
  DeleteFile(log);
  if (EngineOk) SyncDirectoryOf(name);
  return EngineOk;
}

}  // namespace tamblin
