/*
 * Makes, opens, reads, changes and closes Fileblocks through the engine, turning its status into a
 * Status or Result. An open fills one FileblockState, which the Fileblock shares with the Index
 * and Batch objects it hands out, so a close or an engine stop shows in all of them. A change
 * passes BeforeChange, the engine call and AfterChange in that order, which keeps the open batch's
 * account. Records cross through a per-thread buffer that puts the reserved bytes ahead of the
 * caller's.
 */
#include <tamblin/cxx/fileblock.hpp>

#include <cstring>
#include <utility>

#include "fileblock_state.h"

namespace tamblin::cxx {

namespace detail {

Status FileblockState::CheckKey(KeyNumber k, const Key& key) const {
  if (!Live()) return Closed();
  // Must come before KeyLengths is read at k. On an index with 6-byte keys, a key of 6 bytes then
  // passes and one of 7 gives KeyTooLong.
  if (!NamesIndex(k)) return Status(InvalidKeyNumber);
  if (key.TooLong() || key.Size() > KeyLengths[k]) return Status(KeyTooLong);
  return Status();
}

Status FileblockState::BeforeChange() {
  std::lock_guard lock(Lock);
  if (!Batch || !Batch->Undone) return Status();
  Status refused(BatchUndone);
  // Counted here, so callers return this refusal as it is; passing it to AfterChange would count
  // it twice.
  Batch->Refused += 1;
  return refused;
}

Status FileblockState::AfterChange(Status outcome) {
  if (outcome.Ok()) return outcome;
  std::lock_guard lock(Lock);
  if (Batch) {
    // The count is compared before it goes up: the first failure finds 0 and is kept, a second
    // finds 1 and is only counted.
    if (Batch->Refused++ == 0) Batch->FirstRefusal = outcome;
    // The engine ends a batch that a failure undid; a refusal that changed nothing leaves it open.
    if (!Batch->Undone && Live() && !FileblockInBatch(Handle)) {
      // From here on BeforeChange refuses further changes of the batch before they reach the
      // engine.
      Batch->Undone = true;
      Batch->UndoneBy = outcome;
    }
  }
  return outcome;
}

// Takes no lock itself: Index::Find calls it with Lock held, and that mutex cannot be locked twice
// by one thread.
void FileblockState::ForgetPosition(KeyNumber k) {
  if (NamesIndex(k)) PositionOwner[k] = 0;
}

}  // namespace detail

namespace {

// The record as the engine stores it: the reserved bytes (0) and the caller's bytes after
// them. One per thread, grown to the longest record met.
std::byte* RecordBuffer(std::int32_t length) {
  // Grows but never shrinks: after a length of 104, a call for 54 keeps the 104 bytes. The next
  // use on this thread overwrites them.
  thread_local std::vector<std::byte> buffer;
  if (buffer.size() < static_cast<std::size_t>(length)) buffer.resize(static_cast<std::size_t>(length));
  return buffer.data();
}

const std::byte* Framed(const detail::FileblockState& s, std::span<const std::byte> record) {
  std::byte* buffer = RecordBuffer(s.RecordLength);
  std::memset(buffer, 0, detail::ReservedBytes);
  // Callers have checked the size: 4 reserved bytes and a record of 100 exactly fill a
  // RecordLength of 104. A longer record would run past the buffer.
  std::memcpy(buffer + detail::ReservedBytes, record.data(), record.size());
  return buffer;
}

}  // namespace

Fileblock::Fileblock(std::shared_ptr<detail::FileblockState> state) : state_(std::move(state)) {}

Fileblock::Fileblock(Fileblock&& other) noexcept : state_(std::move(other.state_)) {}

Fileblock& Fileblock::operator=(Fileblock&& other) noexcept {
  if (this != &other) {
    // The block held so far is closed first, since an Index or Batch may keep its state alive. A
    // failure of that close is not reported.
    if (IsOpen()) (void)Close();
    state_ = std::move(other.state_);
  }
  return *this;
}

Fileblock::~Fileblock() {
  if (IsOpen()) (void)Close();
}

Status Fileblock::Make(const std::filesystem::path& path, const Layout& layout) {
  if (layout.Indexes.size() > static_cast<std::size_t>(MaxIndexes)) return Status(IndexCountInvalid);
  // Keeps the engine's length within int32: 2147483643 is the largest size that leaves room for
  // the 4 reserved bytes.
  if (layout.RecordSize > static_cast<std::size_t>(INT32_MAX) - detail::ReservedBytes)
    return Status(RecordLengthInvalid);
  KeyDescription keys[MaxIndexes] = {};
  for (std::size_t i = 0; i < layout.Indexes.size(); ++i)
    keys[i] = {layout.Indexes[i].KeyLength, layout.Indexes[i].AllowDuplicates};
  std::string name;
  platform::DirectoryAlias alias;
  if (Status s = detail::EngineName(path, name, alias); !s) return s;
  MakeFileblock(name, static_cast<std::int32_t>(layout.RecordSize + detail::ReservedBytes),
                static_cast<std::uint16_t>(layout.Indexes.size()), keys);
  return Status::FromEngine();
}

Result<Fileblock> Fileblock::Open(const std::filesystem::path& path, const OpenOptions& options) {
  auto state = std::make_shared<detail::FileblockState>();
  std::string name;
  // The alias goes into the state, not into a local as in Make, because the engine's names need it
  // while the Fileblock is open.
  if (Status s = detail::EngineName(path, name, state->Alias); !s) return s;
  tamblin::Fileblock fb = nullptr;
  OpenFileblock(fb, name, options.ReadOnly, false, options.SaveMode, false);
  if (Status s = Status::FromEngine(); !s) return s;
  detail::FileblockState& s = *state;
  s.Handle = fb;
  // Ties the handle to this run of the engine: once Engine::Stop raises the count, Live() is
  // false.
  s.Generation = detail::EngineGeneration();
  s.RecordLength = FileblockRecordLength(fb);
  s.IndexCount = FileblockIndexCount(fb);
  s.ReadOnly = FileblockReadOnly(fb);
  s.SaveMode = FileblockSaveMode(fb);
  // One entry more than there are indexes, so that key numbers serve as subscripts: 3 indexes take
  // 4 entries.
  s.KeyLengths.assign(s.IndexCount + 1u, 0);
  s.Duplicates.assign(s.IndexCount + 1u, false);
  for (KeyNumber k = 1; k <= s.IndexCount; ++k) {
    s.KeyLengths[k] = IndexKeyLength(fb, k);
    s.Duplicates[k] = IndexAllowsDuplicates(fb, k);
  }
  s.PositionOwner.assign(s.IndexCount + 1u, 0);
  return Fileblock(std::move(state));
}

Result<Fileblock> Fileblock::Create(const std::filesystem::path& path, const Layout& layout,
                                    const OpenOptions& options) {
  if (Status s = Make(path, layout); !s) return s;
  return Open(path, options);
}

// False after a move (no state), a close (null Handle) or an engine stop (an older Generation).
bool Fileblock::IsOpen() const { return state_ && state_->Live(); }

Status Fileblock::Close() {
  if (!IsOpen()) return detail::Closed();
  detail::FileblockState& s = *state_;
  std::lock_guard lock(s.Lock);
  CloseFileblock(s.Handle);  // null once closed; a close that stopped early leaves it open
  Status status = Status::FromEngine();
  // Only a finished close ends the batch and lets the alias go; a block still open needs its
  // names.
  if (s.Handle == nullptr) {
    s.Batch.reset();  // rolled back with the close
    s.Alias = platform::DirectoryAlias();
  }
  return status;
}

Status Fileblock::Flush() {
  if (!IsOpen()) return detail::Closed();
  FlushFileblock(state_->Handle);
  return Status::FromEngine();
}

std::size_t Fileblock::RecordSize() const {
  return IsOpen() ? static_cast<std::size_t>(state_->RecordLength) - detail::ReservedBytes : 0;
}
std::uint16_t Fileblock::IndexCount() const { return IsOpen() ? state_->IndexCount : 0; }
bool Fileblock::ReadOnly() const { return IsOpen() && state_->ReadOnly; }
bool Fileblock::SaveMode() const { return IsOpen() && state_->SaveMode; }

Result<RecordRef> Fileblock::Add(std::span<const std::byte> record) {
  if (!IsOpen()) return detail::Closed();
  detail::FileblockState& s = *state_;
  // A wrong size never reaches the engine but still counts as a refused change of the open batch.
  if (record.size() != RecordSize()) return s.AfterChange(Status(RecordBufferLength));
  if (Status refused = s.BeforeChange(); !refused) return refused;
  RecordRef ref = 0;
  AddRecord(s.Handle, ref, static_cast<const void*>(Framed(s, record)));
  if (Status status = s.AfterChange(Status::FromEngine()); !status) return status;
  return ref;
}

Status Fileblock::Get(RecordRef ref, std::span<std::byte> record) const {
  if (!IsOpen()) return detail::Closed();
  const detail::FileblockState& s = *state_;
  if (record.size() != RecordSize()) return Status(RecordBufferLength);
  std::byte* buffer = RecordBuffer(s.RecordLength);
  GetRecord(s.Handle, ref, static_cast<void*>(buffer));
  Status status = Status::FromEngine();
  if (status.Ok()) std::memcpy(record.data(), buffer + detail::ReservedBytes, record.size());
  return status;
}

Result<std::vector<std::byte>> Fileblock::Get(RecordRef ref) const {
  // On a closed block the size is 0, and the Get below answers with Closed().
  std::vector<std::byte> record(RecordSize());
  if (Status s = Get(ref, record); !s) return s;
  return record;
}

Status Fileblock::Put(RecordRef ref, std::span<const std::byte> record) {
  if (!IsOpen()) return detail::Closed();
  detail::FileblockState& s = *state_;
  if (record.size() != RecordSize()) return s.AfterChange(Status(RecordBufferLength));
  if (Status refused = s.BeforeChange(); !refused) return refused;
  PutRecord(s.Handle, ref, static_cast<const void*>(Framed(s, record)));
  return s.AfterChange(Status::FromEngine());
}

Status Fileblock::Delete(RecordRef ref) {
  if (!IsOpen()) return detail::Closed();
  detail::FileblockState& s = *state_;
  if (Status refused = s.BeforeChange(); !refused) return refused;
  DeleteRecord(s.Handle, ref);
  return s.AfterChange(Status::FromEngine());
}

Result<std::int32_t> Fileblock::RecordCount() const {
  if (!IsOpen()) return detail::Closed();
  std::int32_t used = UsedRecords(state_->Handle);
  if (Status s = Status::FromEngine(); !s) return s;
  return used;
}

cxx::Index Fileblock::Index(KeyNumber k) const { return cxx::Index(state_, k); }

Result<Batch> Fileblock::BeginBatch() {
  if (!IsOpen()) return detail::Closed();
  detail::FileblockState& s = *state_;
  // Held from the test to the emplace, so that two threads cannot both find no batch open.
  std::lock_guard lock(s.Lock);
  if (s.Batch) return Status(BatchAlreadyOpen);
  tamblin::BeginBatch(s.Handle);
  if (Status status = Status::FromEngine(); !status) return status;
  s.Batch.emplace();
  return Batch(state_);
}

tamblin::Fileblock Fileblock::Raw() {
  if (!IsOpen()) return nullptr;
  std::lock_guard lock(state_->Lock);
  // The raw handle lets its user move the engine's positions unseen, so none may stand for a
  // cursor any more.
  for (auto& owner : state_->PositionOwner) owner = 0;
  return state_->Handle;
}

}  // namespace tamblin::cxx
