/*
 * Keeps file writes in memory and lays them over the file's content when it is read. ByteRuns
 * holds the bytes as runs sorted by position that neither overlap nor touch, and Put merges
 * whatever would break that. PendingWrites stacks two such sets: an open batch writes to its own,
 * which CommitBatch folds into the committed one and DropBatch discards. Reads look in the batch
 * first, then the committed runs, then the file.
 */
#include "engine/pending_writes.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace tamblin {

void ByteRuns::Put(std::int64_t position, const std::uint8_t* data, std::int64_t length) {
  if (length <= 0) return;
  const std::int64_t end = position + length;
  // The first run that overlaps or touches [position, end).
  auto first = runs_.upper_bound(position);
  // upper_bound finds only runs starting after position, so the one before may still reach it.
  // Ending exactly there counts too: a run 0..10 (end excluded) takes in a write at 10.
  if (first != runs_.begin()) {
    auto before = std::prev(first);
    if (before->first + static_cast<std::int64_t>(before->second.size()) >= position) first = before;
  }
  if (first == runs_.end() || first->first > end) {
    runs_.emplace_hint(first, position, Bytes(data, data + length));
    bytes_ += length;
    return;
  }
  Bytes& run = first->second;
  const std::int64_t runStart = first->first;
  auto next = std::next(first);
  const bool nextJoins = next != runs_.end() && next->first <= end;
  if (runStart <= position && !nextJoins) {
    // Inside the run, or running on past its end: the common cases, a page rewritten and a
    // record appended after the last one.
    const std::int64_t runEnd = runStart + static_cast<std::int64_t>(run.size());
    if (end > runEnd) {
      // Only the growth counts: 8 bytes written at 6 into a run 0..10 end at 14 and add 4, not 8.
      bytes_ += end - runEnd;
      run.resize(static_cast<std::size_t>(end - runStart));
    }
    std::memcpy(run.data() + (position - runStart), data, static_cast<std::size_t>(length));
    return;
  }
  // The write joins several runs (or starts before the first): one run over all of them.
  const std::int64_t start = std::min(runStart, position);
  // Example: runs 0..10 and 20..30 with a write of 10..20 become one run 0..30; bytes_ loses 10
  // twice and gains 30.
  std::int64_t last = end;
  auto stop = first;
  while (stop != runs_.end() && stop->first <= end) {
    last = std::max(last, stop->first + static_cast<std::int64_t>(stop->second.size()));
    ++stop;
  }
  Bytes joined(static_cast<std::size_t>(last - start));
  for (auto r = first; r != stop; ++r) {
    std::memcpy(joined.data() + (r->first - start), r->second.data(), r->second.size());
    bytes_ -= static_cast<std::int64_t>(r->second.size());
  }
  // Copied after the old runs, so the new bytes win where they overlap.
  std::memcpy(joined.data() + (position - start), data, static_cast<std::size_t>(length));
  bytes_ += static_cast<std::int64_t>(joined.size());
  auto hint = runs_.erase(first, stop);
  runs_.emplace_hint(hint, start, std::move(joined));
}

std::int64_t ByteRuns::End() const {
  if (runs_.empty()) return 0;
  const auto& last = *runs_.rbegin();
  return last.first + static_cast<std::int64_t>(last.second.size());
}

bool ByteRuns::Overlaps(std::int64_t position, std::int64_t length) const {
  auto r = runs_.upper_bound(position + length - 1);  // the first run starting past the range
  if (r == runs_.begin()) return false;
  --r;
  return r->first + static_cast<std::int64_t>(r->second.size()) > position;
}

bool ByteRuns::Read(std::int64_t position, std::int64_t length, std::uint8_t* buffer,
                    const Below& below) const {
  const std::int64_t end = position + length;
  std::int64_t at = position;
  auto r = runs_.upper_bound(position);
  // The run before may cover position; if it ends earlier, the loop skips it.
  if (r != runs_.begin()) --r;
  for (; at < end; ++r) {
    // No run is left inside the range, so the rest comes from below in one call. Reading 5..25
    // over a run 10..20 asks below for 5..10, copies 10 bytes, then asks for 20..25.
    if (r == runs_.end() || r->first >= end) return below(at, end - at, buffer + (at - position));
    const std::int64_t runEnd = r->first + static_cast<std::int64_t>(r->second.size());
    if (runEnd <= at) continue;
    if (r->first > at) {
      if (!below(at, r->first - at, buffer + (at - position))) return false;
      at = r->first;
    }
    const std::int64_t upTo = std::min(runEnd, end);
    std::memcpy(buffer + (at - position), r->second.data() + (at - r->first),
                static_cast<std::size_t>(upTo - at));
    at = upTo;
  }
  return true;
}

void PendingWrites::Write(std::int64_t position, const void* data, std::int64_t length) {
  (batchOpen_ ? batch_ : committed_).Put(position, static_cast<const std::uint8_t*>(data), length);
}

void PendingWrites::WriteZeros(std::int64_t position, std::int64_t length) {
  // A negative length becomes an empty buffer, and Put then ignores the write.
  const ByteRuns::Bytes zeros(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
  Write(position, zeros.data(), length);
}

bool PendingWrites::Read(std::int64_t position, std::int64_t length, void* buffer,
                         const ByteRuns::Below& fromFile) const {
  auto* into = static_cast<std::uint8_t*>(buffer);
  // Gaps in the batch are read from the committed runs, and only gaps in both reach the file.
  const ByteRuns::Below throughCommitted = [&](std::int64_t p, std::int64_t n, std::uint8_t* b) {
    return committed_.Read(p, n, b, fromFile);
  };
  return batch_.Read(position, length, into, throughCommitted);
}

std::int64_t PendingWrites::End() const { return std::max(batch_.End(), committed_.End()); }

void PendingWrites::CommitBatch() {
  // Put overwrites, so the batch's bytes replace older committed ones at the same positions.
  for (const auto& [start, bytes] : batch_.Runs())
    committed_.Put(start, bytes.data(), static_cast<std::int64_t>(bytes.size()));
  batch_.Clear();
  batchOpen_ = false;
}

void PendingWrites::DropBatch() {
  batch_.Clear();
  batchOpen_ = false;
}

}  // namespace tamblin
