// One key/value store under test: the engine or a peer, behind the same small interface so
// that every workload drives each store through identical calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tamblin::bench {

constexpr int KeyBytes = 16;
constexpr int ValueBytes = 100;

struct StoreOptions {
  std::string Dir;               // empty directory that holds this store's files
  std::size_t CacheBytes = 0;    // page cache given to the store
  std::int32_t BufferPages = 0;  // engine only: > 0 asks for exactly this many buffer pages
  bool Durable = false;          // every operation durable on return (fillsync)
};

// Every operation returns false on failure; Error() then says why.
class Store {
 public:
  virtual ~Store() = default;
  virtual const char* Name() const = 0;
  // The settings in effect, one line for the legend.
  virtual std::string Settings(const StoreOptions& options) const = 0;

  // Creates a new empty store in options.Dir (replacing any earlier one of this object).
  virtual bool Create(const StoreOptions& options) = 0;
  virtual void Close() = 0;

  // Peers group operations into transactions of the driver's batch size; the engine has none.
  virtual bool Begin(bool writing) = 0;
  virtual bool Commit() = 0;

  virtual bool Insert(const std::uint8_t* key, const std::uint8_t* value) = 0;
  virtual bool Overwrite(const std::uint8_t* key, const std::uint8_t* value) = 0;
  // Copies the value into `value` (ValueBytes).
  virtual bool Read(const std::uint8_t* key, std::uint8_t* value) = 0;
  virtual bool Remove(const std::uint8_t* key) = 0;
  // Walks every entry in key order, copying each value; visit(key, value) sees each one.
  // Returns the number of entries seen, or -1 on failure.
  using Visit = void (*)(void* context, const std::uint8_t* key, const std::uint8_t* value);
  virtual std::int64_t Scan(Visit visit, void* context) = 0;
  // Hands everything written so far to the operating system (no sync); ends each write run.
  virtual bool Finish() = 0;

  const std::string& Error() const { return error_; }

 protected:
  // Records why the latest operation failed.
  bool Fail(std::string why) {
    error_ = std::move(why);
    return false;
  }

 private:
  std::string error_;
};

std::unique_ptr<Store> MakeEngineStore();
std::unique_ptr<Store> MakeSqliteStore();
std::unique_ptr<Store> MakeLmdbStore();
std::unique_ptr<Store> MakeKyotoStore();

}  // namespace tamblin::bench
