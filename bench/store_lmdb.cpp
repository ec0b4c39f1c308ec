// LMDB as a store: the key/value pair in the unnamed database. mdb_put with MDB_NOOVERWRITE
// to insert, mdb_put to overwrite (LMDB finds the key and replaces the value), mdb_get to
// read, mdb_del to delete, a cursor (MDB_FIRST, MDB_NEXT) to scan. Operations run in
// transactions of the driver's batch size. Outside the durable run the environment is opened
// with MDB_NOSYNC; durable: no flags, so every commit syncs.
#include <lmdb.h>

#include <cstring>
#include <string>

#include "bench/store.h"

namespace tamblin::bench {
namespace {

class LmdbStore final : public Store {
 public:
  ~LmdbStore() override { Close(); }

  const char* Name() const override { return "lmdb"; }

  std::string Settings(const StoreOptions& options) const override {
    return options.Durable ? "default flags (sync at every commit), one transaction per operation"
                           : "MDB_NOSYNC; reads through the memory map (no cache setting)";
  }

  bool Create(const StoreOptions& options) override {
    Close();
    if (!Check(mdb_env_create(&env_), "mdb_env_create")) return false;
    // The map is reserved address space; the file grows only as pages are used.
    if (!Check(mdb_env_set_mapsize(env_, std::size_t{16} << 30), "mdb_env_set_mapsize")) return false;
    durable_ = options.Durable;
    unsigned flags = options.Durable ? 0u : static_cast<unsigned>(MDB_NOSYNC);
    if (!Check(mdb_env_open(env_, options.Dir.c_str(), flags, 0644), "mdb_env_open")) return false;
    MDB_txn* txn = nullptr;
    if (!Check(mdb_txn_begin(env_, nullptr, 0, &txn), "mdb_txn_begin")) return false;
    if (!Check(mdb_dbi_open(txn, nullptr, 0, &dbi_), "mdb_dbi_open")) {
      mdb_txn_abort(txn);
      return false;
    }
    return Check(mdb_txn_commit(txn), "mdb_txn_commit");
  }

  void Close() override {
    if (txn_) mdb_txn_abort(txn_);
    txn_ = nullptr;
    if (env_) mdb_env_close(env_);
    env_ = nullptr;
  }

  bool Begin(bool writing) override {
    return Check(mdb_txn_begin(env_, nullptr, writing ? 0u : static_cast<unsigned>(MDB_RDONLY), &txn_),
                 "mdb_txn_begin");
  }

  bool Commit() override {
    int rc = mdb_txn_commit(txn_);
    txn_ = nullptr;
    return Check(rc, "mdb_txn_commit");
  }

  bool Insert(const std::uint8_t* key, const std::uint8_t* value) override {
    MDB_val k = Val(key, KeyBytes), v = Val(value, ValueBytes);
    return Check(mdb_put(txn_, dbi_, &k, &v, MDB_NOOVERWRITE), "mdb_put");
  }

  bool Overwrite(const std::uint8_t* key, const std::uint8_t* value) override {
    MDB_val k = Val(key, KeyBytes), v = Val(value, ValueBytes);
    return Check(mdb_put(txn_, dbi_, &k, &v, 0), "mdb_put");
  }

  bool Read(const std::uint8_t* key, std::uint8_t* value) override {
    MDB_val k = Val(key, KeyBytes), v;
    if (!Check(mdb_get(txn_, dbi_, &k, &v), "mdb_get")) return false;
    if (v.mv_size != ValueBytes) return Fail("mdb_get: wrong value size");
    std::memcpy(value, v.mv_data, ValueBytes);
    return true;
  }

  bool Remove(const std::uint8_t* key) override {
    MDB_val k = Val(key, KeyBytes);
    return Check(mdb_del(txn_, dbi_, &k, nullptr), "mdb_del");
  }

  std::int64_t Scan(Visit visit, void* context) override {
    MDB_cursor* cursor = nullptr;
    if (!Check(mdb_cursor_open(txn_, dbi_, &cursor), "mdb_cursor_open")) return -1;
    std::uint8_t value[ValueBytes];
    std::int64_t seen = 0;
    MDB_val k, v;
    int rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST);
    while (rc == MDB_SUCCESS && v.mv_size == ValueBytes) {
      std::memcpy(value, v.mv_data, ValueBytes);
      visit(context, static_cast<const std::uint8_t*>(k.mv_data), value);
      ++seen;
      rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT);
    }
    mdb_cursor_close(cursor);
    if (rc != MDB_NOTFOUND) {
      Check(rc == MDB_SUCCESS ? MDB_CORRUPTED : rc, "scan");
      return -1;
    }
    return seen;
  }

  // Each commit has already written its pages to the file; MDB_NOSYNC leaves the one sync
  // at the end of a run to mdb_env_sync.
  bool Finish() override { return durable_ || Check(mdb_env_sync(env_, 1), "mdb_env_sync"); }

 private:
  static MDB_val Val(const std::uint8_t* data, std::size_t size) {
    return MDB_val{size, const_cast<std::uint8_t*>(data)};
  }
  bool Check(int rc, const char* what) {
    return rc == MDB_SUCCESS || Fail(std::string(what) + ": " + mdb_strerror(rc));
  }

  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
  MDB_txn* txn_ = nullptr;
  bool durable_ = false;
};

}  // namespace

std::unique_ptr<Store> MakeLmdbStore() { return std::make_unique<LmdbStore>(); }

}  // namespace tamblin::bench
