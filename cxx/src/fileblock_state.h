// What the handles of one open Fileblock share: the engine's handle and what it is (asked once
// at the open: none of it changes while the Fileblock is open), which cursor each index's one
// engine position stands for, the open batch's account, and the directory alias the engine's
// file names go through.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <tamblin/cxx/key.hpp>
#include <tamblin/cxx/status.hpp>

namespace tamblin::cxx::detail {

// Counts the engine's stops: a handle opened before a stop is closed by it, and its engine
// handle names nothing any more (or another Fileblock, once the engine runs again).
inline std::atomic<std::uint64_t> EngineStops{1};
inline std::uint64_t EngineGeneration() { return EngineStops.load(std::memory_order_acquire); }
inline void EngineStopped() { EngineStops.fetch_add(1, std::memory_order_acq_rel); }

// The changes of the open batch: how many were refused, and whether a failure undid it.
struct BatchAccount {
  std::size_t Refused = 0;
  Status FirstRefusal;
  bool Undone = false;
  Status UndoneBy;
};

struct FileblockState {
  tamblin::Fileblock Handle = nullptr;
  std::uint64_t Generation = 0;
  std::int32_t RecordLength = 0;  // the engine's, the reserved bytes included
  std::uint16_t IndexCount = 0;
  bool ReadOnly = false;
  bool SaveMode = false;
  std::vector<std::uint8_t> KeyLengths;  // by key number; [0] unused
  std::vector<bool> Duplicates;
  platform::DirectoryAlias Alias;        // held while the engine's names go through it

  // Guards what follows: the places of the engine's positions, and the batch's account.
  std::mutex Lock;
  std::vector<std::uint64_t> PositionOwner;  // by key number: the cursor the position is, 0: none
  std::optional<BatchAccount> Batch;

  bool Live() const { return Handle != nullptr && Generation == EngineGeneration(); }
  bool NamesIndex(KeyNumber k) const { return k >= 1 && k <= IndexCount; }
  // Whether a call with this key on index k may go ahead: the handle open, k an index, the
  // key not longer than the index takes.
  Status CheckKey(KeyNumber k, const Key& key) const;
  // Around a change: a batch undone refuses it; a refusal is counted in the open batch.
  Status BeforeChange();
  Status AfterChange(Status outcome);
  // The engine's position of index k stands for no cursor any more (a look-up moved it).
  void ForgetPosition(KeyNumber k);
};

inline constexpr std::size_t ReservedBytes = 4;  // the FreeLink at the head of every record

// The name the engine opens path by: the path itself when it fits the engine's file names,
// else the file's name under an alias of its directory. 9900 when neither fits.
Status EngineName(const std::filesystem::path& path, std::string& name, platform::DirectoryAlias& alias);

// The status of a call on a handle that is closed.
inline Status Closed() { return Status(InvalidFileblock); }

}  // namespace tamblin::cxx::detail
