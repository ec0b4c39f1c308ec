// Fileblock: a move-only handle of an open Fileblock that closes it when it goes. Opened by
// its path, however long: a directory whose path does not fit the engine's 64-character file
// names is reached through a DirectoryAlias, and the working directory never changes. The
// records are the caller's bytes without the 4 reserved leading ones (cxx/records.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include <tamblin/cxx/batch.hpp>
#include <tamblin/cxx/index.hpp>
#include <tamblin/cxx/records.hpp>
#include <tamblin/cxx/result.hpp>

namespace tamblin::cxx {

namespace detail {
struct FileblockState;
}

struct IndexLayout {
  std::uint8_t KeyLength = 0;  // 1..30
  bool AllowDuplicates = false;
};

// What a new Fileblock holds: records of RecordSize bytes (the caller's part: the engine's
// record length is 4 more) and up to 100 indexes.
struct Layout {
  std::size_t RecordSize = 0;
  std::vector<IndexLayout> Indexes;
};

struct OpenOptions {
  bool ReadOnly = false;
  bool SaveMode = false;  // every change journaled; batches need it
};

class Fileblock {
 public:
  // Makes a new empty Fileblock at path (the DAT and IX files), replacing any there.
  [[nodiscard]] static Status Make(const std::filesystem::path& path, const Layout& layout);
  [[nodiscard]] static Result<Fileblock> Open(const std::filesystem::path& path,
                                              const OpenOptions& options = {});
  // Make, then Open.
  [[nodiscard]] static Result<Fileblock> Create(const std::filesystem::path& path,
                                                const Layout& layout, const OpenOptions& options = {});

  Fileblock(Fileblock&& other) noexcept;
  Fileblock& operator=(Fileblock&& other) noexcept;
  Fileblock(const Fileblock&) = delete;
  Fileblock& operator=(const Fileblock&) = delete;
  ~Fileblock();  // Close(), its failure dropped

  // Writes everything and closes (an open batch is rolled back); the handle's calls then fail
  // with 10445. A close that the engine stops before it lets go (writing a header failed)
  // leaves the Fileblock open, for another Close().
  Status Close();
  Status Flush();
  bool IsOpen() const;

  std::size_t RecordSize() const;
  std::uint16_t IndexCount() const;
  bool ReadOnly() const;
  bool SaveMode() const;

  // Records: RecordSize() bytes each, else 10510.
  [[nodiscard]] Result<RecordRef> Add(std::span<const std::byte> record);
  Status Get(RecordRef ref, std::span<std::byte> record) const;
  [[nodiscard]] Result<std::vector<std::byte>> Get(RecordRef ref) const;
  Status Put(RecordRef ref, std::span<const std::byte> record);
  Status Delete(RecordRef ref);
  [[nodiscard]] Result<std::int32_t> RecordCount() const;

  // Index k, 1..IndexCount(). A number that names no index gives an index whose calls fail
  // with 10164.
  cxx::Index Index(KeyNumber k) const;

  // A batch of changes (save mode), rolled back unless committed: cxx/batch.hpp.
  [[nodiscard]] Result<Batch> BeginBatch();

  // The engine's handle, for calls the layer does not wrap. Taking it makes the cursors
  // re-find their places at their next step, since the caller may move the index positions.
  tamblin::Fileblock Raw();

 private:
  explicit Fileblock(std::shared_ptr<detail::FileblockState> state);
  std::shared_ptr<detail::FileblockState> state_;
};

}  // namespace tamblin::cxx
