// Writes held back from a file: while a Fileblock has batches whose redo log is not yet
// applied (engine/redo_log.h), every write the engine makes to its data or index file lands
// here instead, and every read of the file is answered through it, so that the held-back
// bytes are read where they wait.
//
// Two layers: the open batch's writes, dropped whole when the batch is undone, over the
// committed batches' writes, which wait for the checkpoint. Each layer holds runs of bytes by
// file position, never overlapping and never touching (a write next to a run joins it), so a
// batch appending records one after another builds one run: one large write at the checkpoint.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace tamblin {

class ByteRuns {
 public:
  using Bytes = std::vector<std::uint8_t>;
  void Put(std::int64_t position, const std::uint8_t* data, std::int64_t length);
  void Clear() {
    runs_.clear();
    bytes_ = 0;
  }
  bool Empty() const { return runs_.empty(); }
  std::int64_t HeldBytes() const { return bytes_; }
  // One past the last byte held (0 when empty).
  std::int64_t End() const;
  const std::map<std::int64_t, Bytes>& Runs() const { return runs_; }

  // Copies what this layer holds of [position, position + length) into buffer and hands
  // each gap to `below`, in ascending order; false as soon as `below` fails.
  using Below = std::function<bool(std::int64_t position, std::int64_t length, std::uint8_t* into)>;
  bool Read(std::int64_t position, std::int64_t length, std::uint8_t* buffer, const Below& below) const;
  bool Overlaps(std::int64_t position, std::int64_t length) const;

 private:
  std::map<std::int64_t, Bytes> runs_;  // start -> bytes
  std::int64_t bytes_ = 0;
};

class PendingWrites {
 public:
  // Writes into the open batch's layer while a batch is open, else into the committed one.
  void Write(std::int64_t position, const void* data, std::int64_t length);
  void WriteZeros(std::int64_t position, std::int64_t length);
  // Reads through both layers; the gaps come from the file (`fromFile`).
  bool Read(std::int64_t position, std::int64_t length, void* buffer, const ByteRuns::Below& fromFile) const;
  bool Overlaps(std::int64_t position, std::int64_t length) const {
    return batch_.Overlaps(position, length) || committed_.Overlaps(position, length);
  }
  std::int64_t End() const;

  void OpenBatch() { batchOpen_ = true; }
  // The batch's writes join the committed ones.
  void CommitBatch();
  // The batch's writes are forgotten.
  void DropBatch();
  bool BatchOpen() const { return batchOpen_; }
  const ByteRuns& Batch() const { return batch_; }
  const ByteRuns& Committed() const { return committed_; }
  // After the checkpoint wrote the committed layer to the file.
  void ClearCommitted() { committed_.Clear(); }

 private:
  ByteRuns batch_;
  ByteRuns committed_;
  bool batchOpen_ = false;
};

}  // namespace tamblin
