// Rebuilding a closed Fileblock from its data records (new index file, records renumbered
// from 1, duplicates in an index without them reported in the message file and removed), with
// the key builder, the record converter and the progress hook as callables that may carry
// state of their own. They see the caller's records (without the reserved leading bytes);
// an exception from one of them aborts the rebuild and is thrown again when it has ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include <tamblin/cxx/fileblock.hpp>
#include <tamblin/cxx/key.hpp>
#include <tamblin/cxx/result.hpp>

namespace tamblin::cxx {

// The key of a record for index k. A key that says TooLong() or is longer than the index's
// key length aborts the rebuild with 10125.
using KeyBuilder = std::function<Key(std::span<const std::byte> record, KeyNumber k)>;

struct RebuildProgress {
  KeyNumber Index = 0;  // 0 while records are copied, then the index being built
  RecordRef Ref = 0;    // the record just handled
  std::int32_t Count = 0;  // records copied, or keys added to this index
  std::span<const std::byte> Record;
};
// Called after every record; false aborts the rebuild (10460).
using ProgressHook = std::function<bool(const RebuildProgress&)>;

// Fills the new record from an old one (records in use only); false leaves it out.
using RecordConverter =
    std::function<bool(std::span<const std::byte> old, std::span<std::byte> fresh)>;

Status Rebuild(const std::filesystem::path& path, const Layout& layout, const KeyBuilder& buildKey,
               const ProgressHook& progress = {});
// Rebuild into a new record size: oldRecordSize is the size of the records in the data file.
Status Reorganize(const std::filesystem::path& path, const Layout& layout, std::size_t oldRecordSize,
                  const KeyBuilder& buildKey, const RecordConverter& convert,
                  const ProgressHook& progress = {});

}  // namespace tamblin::cxx
