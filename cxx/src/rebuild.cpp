// The engine's rebuild takes plain functions and one engine-wide progress hook. The callables
// reach them through the context of the rebuild running on this thread; rebuilds through the
// layer run one at a time, so that the engine-wide hook is theirs while they run.
#include <tamblin/cxx/rebuild.hpp>

#include <cstring>
#include <exception>
#include <mutex>

#include "fileblock_state.h"

namespace tamblin::cxx {

namespace {

struct RebuildContext {
  const Layout* NewLayout = nullptr;
  const KeyBuilder* BuildKey = nullptr;
  const RecordConverter* Convert = nullptr;
  const ProgressHook* Progress = nullptr;
  std::size_t NewRecordSize = 0;
  std::size_t OldRecordSize = 0;
  Status Failure;                  // a callable's key that the index cannot take
  std::exception_ptr Thrown;       // an exception from a callable
  bool Abort = false;              // stop at the next progress call
};

thread_local RebuildContext* gContext = nullptr;

std::span<const std::byte> CallerPart(const void* record, std::size_t size) {
  return {static_cast<const std::byte*>(record) + detail::ReservedBytes, size};
}

// A key that AddKey refuses, so that the rebuild stops at this record with 10125 where the
// index's keys are shorter than 30 bytes; at 30 the progress call after the record stops it
// (the key, of 0xFF bytes, goes only into the index file the abort erases).
KeyString RefusedKey(KeyNumber k) {
  const Layout& layout = *gContext->NewLayout;
  std::size_t length = k >= 1 && k <= layout.Indexes.size() ? layout.Indexes[k - 1u].KeyLength : 0;
  KeyString key;
  key.Length = static_cast<std::uint8_t>(length < MaxKeyLen ? length + 1 : MaxKeyLen);
  std::memset(key.Text, 0xFF, key.Length);
  return key;
}

KeyString BuildKeyCall(void* record, KeyNumber k) {
  RebuildContext& c = *gContext;
  if (c.Abort) return RefusedKey(k);
  try {
    Key key = (*c.BuildKey)(CallerPart(record, c.NewRecordSize), k);
    const Layout& layout = *c.NewLayout;
    if (!key.TooLong() && k >= 1 && k <= layout.Indexes.size() && key.Size() <= layout.Indexes[k - 1u].KeyLength)
      return key.Engine();
    c.Failure = Status(KeyTooLong);
  } catch (...) {
    c.Thrown = std::current_exception();
  }
  c.Abort = true;
  return RefusedKey(k);
}

bool AcceptCall(void* oldRecord, void* newRecord, std::uint16_t oldLength) {
  RebuildContext& c = *gContext;
  std::uint8_t link[detail::ReservedBytes];
  std::memcpy(link, oldRecord, sizeof link);
  if (link[0] | link[1] | link[2] | link[3]) return false;  // a free slot, no record
  if (c.Abort || oldLength < detail::ReservedBytes) return false;
  std::memset(newRecord, 0, detail::ReservedBytes + c.NewRecordSize);
  try {
    return (*c.Convert)(CallerPart(oldRecord, oldLength - detail::ReservedBytes),
                        {static_cast<std::byte*>(newRecord) + detail::ReservedBytes, c.NewRecordSize});
  } catch (...) {
    c.Thrown = std::current_exception();
    c.Abort = true;
    return false;
  }
}

// The engine aborts a rebuild whose progress hook leaves the status failed. A call the guard
// refuses is the public way of failing it.
void FailEngineStatus() { (void)UsedRecords(nullptr); }

void ProgressCall(KeyNumber k, RecordRef ref, std::int32_t count, void* record, std::uint16_t) {
  RebuildContext& c = *gContext;
  if (!c.Abort && c.Progress && *c.Progress) {
    try {
      if (!(*c.Progress)({k, ref, count, CallerPart(record, c.NewRecordSize)})) c.Abort = true;
    } catch (...) {
      c.Thrown = std::current_exception();
      c.Abort = true;
    }
  }
  if (c.Abort) FailEngineStatus();
}

std::mutex gRebuilds;

Status Run(const std::filesystem::path& path, const Layout& layout, std::size_t oldRecordSize,
           const KeyBuilder& buildKey, const RecordConverter* convert, const ProgressHook& progress) {
  if (layout.Indexes.size() > static_cast<std::size_t>(MaxIndexes)) return Status(IndexCountInvalid);
  if (layout.RecordSize > static_cast<std::size_t>(INT32_MAX) - detail::ReservedBytes ||
      oldRecordSize > static_cast<std::size_t>(INT32_MAX) - detail::ReservedBytes)
    return Status(RecordLengthInvalid);
  std::string name;
  platform::DirectoryAlias alias;
  if (Status s = detail::EngineName(path, name, alias); !s) return s;
  KeyDescription keys[MaxIndexes] = {};
  for (std::size_t i = 0; i < layout.Indexes.size(); ++i)
    keys[i] = {layout.Indexes[i].KeyLength, layout.Indexes[i].AllowDuplicates};

  std::lock_guard one(gRebuilds);
  RebuildContext context;
  context.NewLayout = &layout;
  context.BuildKey = &buildKey;
  context.Convert = convert;
  context.Progress = &progress;
  context.NewRecordSize = layout.RecordSize;
  context.OldRecordSize = oldRecordSize;
  RebuildContext* outer = std::exchange(gContext, &context);
  RebuildProgressFunction hook = std::exchange(RebuildProgressHook, ProgressCall);
  auto length = static_cast<std::int32_t>(layout.RecordSize + detail::ReservedBytes);
  auto count = static_cast<std::uint16_t>(layout.Indexes.size());
  if (convert)
    ReorganizeFileblock(name, length, count, keys, static_cast<std::int32_t>(oldRecordSize + detail::ReservedBytes),
                        BuildKeyCall, AcceptCall);
  else
    RebuildFileblock(name, length, count, keys, BuildKeyCall);
  Status status = Status::FromEngine();
  RebuildProgressHook = hook;
  gContext = outer;
  if (context.Thrown) std::rethrow_exception(context.Thrown);
  if (!status && !context.Failure.Ok()) return context.Failure;
  return status;
}

}  // namespace

Status Rebuild(const std::filesystem::path& path, const Layout& layout, const KeyBuilder& buildKey,
               const ProgressHook& progress) {
  return Run(path, layout, layout.RecordSize, buildKey, nullptr, progress);
}

Status Reorganize(const std::filesystem::path& path, const Layout& layout, std::size_t oldRecordSize,
                  const KeyBuilder& buildKey, const RecordConverter& convert, const ProgressHook& progress) {
  return Run(path, layout, oldRecordSize, buildKey, &convert, progress);
}

}  // namespace tamblin::cxx
