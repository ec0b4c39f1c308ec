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
  std::int64_t Entries = 0;      // N, the entries of the ordinary workloads
  std::int32_t BufferPages = 0;  // engine only: > 0 asks for exactly this many buffer pages
  bool Durable = false;          // every operation durable on return (fillsync)
  // With Durable: the store's other durable mode (fillsync-b): the engine groups the record
  // and the key of an entry in one batch, SQLite journals in WAL mode.
  bool Alternative = false;
  // With Durable: SQLite's rollback journal at synchronous=EXTRA (fillsync-x).
  bool Extra = false;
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
  // Ends each write run: hands everything written to the operating system and syncs it once,
  // so that every store ends its runs alike (the engine's FlushFileblock always syncs).
  virtual bool Finish() = 0;

  // Stores that have the alternative durable mode (StoreOptions::Alternative).
  virtual bool HasAlternativeSync() const { return false; }
  // Builds the index of every entry anew from the stored values (rebuild); false: the store
  // has no such operation and the workload is not run.
  virtual bool CanRebuild() const { return false; }
  virtual bool Rebuild() { return Fail("no rebuild"); }
  // Untimed, after the rebuild: puts the store back as the later workloads expect it.
  virtual void AfterRebuild() {}
  // The engine's bulk build (rebuild-bulk).
  virtual bool CanBulkRebuild() const { return false; }
  virtual bool BulkRebuild() { return Fail("no bulk rebuild"); }
  // SQLite's VACUUM, which copies every row into a new tree (vacuum); the engine's figure in
  // that row is its rebuild.
  virtual bool CanVacuum() const { return false; }
  virtual bool Vacuum() { return Fail("no vacuum"); }
  // Stores with a stricter durable mode than fillsync's (StoreOptions::Extra).
  virtual bool HasExtraSync() const { return false; }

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
std::unique_ptr<Store> MakeCxxStore();  // the engine through the C++ layer
// SQLite as users commonly run it, with mmap_size covering the file, with a cache as large
// as the engine's page buffer and mapped data together, and with VACUUM as its rebuild.
enum class SqliteVariant { Plain, Mmap, Fit, Vacuum };
std::unique_ptr<Store> MakeSqliteStore(SqliteVariant variant);
std::unique_ptr<Store> MakeLmdbStore();
std::unique_ptr<Store> MakeKyotoStore();

}  // namespace tamblin::bench
