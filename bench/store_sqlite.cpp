// SQLite as a store: table kv(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID, one prepared
// statement executed per operation (INSERT, UPDATE ... WHERE k=?, SELECT v ... WHERE k=?,
// DELETE ... WHERE k=?; the scan is one SELECT ... ORDER BY k stepped row by row).
// Outside the durable run: journal_mode=OFF, synchronous=OFF, locking_mode=EXCLUSIVE and a
// page cache of CacheBytes; a write run ends with an fsync of the database file. Durable:
// the defaults (rollback journal DELETE, normal locking) with synchronous=FULL and one
// transaction per operation; the alternative durable mode is journal_mode=WAL with
// synchronous=FULL; fillsync-x the rollback journal at synchronous=EXTRA (the directory is
// synced after the journal is deleted, so a commit is durable on return). Rebuild: CREATE
// INDEX over the key column (dropped again afterwards); vacuum: VACUUM (the whole table
// copied and its tree built anew, the closer match of the engine's rebuild).
//
// Variants (the store names of fbbench): "sqlite" as above; "sqlite-mmap" with mmap_size
// covering the file, as SQLite's users tune it for reads (the engine reads records through a
// mapping too); "sqlite-fit" with a page cache of CacheBytes plus the bytes of the engine's
// data file at N entries, the memory the engine holds in its page buffer and its mapping.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/store.h"
#include "bench/system_calls.h"

namespace tamblin::bench {
namespace {

// mmap_size large enough for every file of the benchmark (SQLite caps it at its compiled
// maximum, 2 GiB by default).
constexpr long long MapEverything = 1ll << 40;

class SqliteStore final : public Store {
 public:
  explicit SqliteStore(SqliteVariant variant) : variant_(variant) {}
  ~SqliteStore() override { Close(); }

  const char* Name() const override {
    switch (variant_) {
      case SqliteVariant::Mmap: return "sqlite-mmap";
      case SqliteVariant::Fit: return "sqlite-fit";
      default: return "sqlite";
    }
  }

  std::string Settings(const StoreOptions& options) const override {
    if (options.Durable && options.Alternative)
      return "journal_mode=WAL, synchronous=FULL, one transaction per operation";
    if (options.Durable)
      return std::string("journal_mode=DELETE, synchronous=") +
             (options.Extra ? "EXTRA" : "FULL") + ", one transaction per operation";
    std::string s = "journal_mode=OFF, synchronous=OFF, locking_mode=EXCLUSIVE, cache_size=" +
                    std::to_string(CacheBytes(options) / 1024) + " KiB";
    if (variant_ == SqliteVariant::Mmap) s += ", mmap_size=" + std::to_string(MapEverything);
    return s;
  }

  bool Create(const StoreOptions& options) override {
    Close();
    dir_ = options.Dir;
    durable_ = options.Durable;
    std::string path = options.Dir + "/bench.sqlite";
    std::remove(path.c_str());
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) return Failed("open");
    std::string pragmas =
        options.Durable
            ? std::string(options.Alternative ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                          : options.Extra     ? "PRAGMA synchronous=EXTRA;"
                                              : "PRAGMA synchronous=FULL;")
            : "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
              " PRAGMA cache_size=-" + std::to_string(CacheBytes(options) / 1024) + ";";
    if (variant_ == SqliteVariant::Mmap)
      pragmas += " PRAGMA mmap_size=" + std::to_string(MapEverything) + ";";
    if (!Exec(pragmas.c_str())) return false;
    if (!Exec("CREATE TABLE kv(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID")) return false;
    return Prepare(insert_, "INSERT INTO kv(k, v) VALUES(?1, ?2)") &&
           Prepare(update_, "UPDATE kv SET v = ?2 WHERE k = ?1") &&
           Prepare(select_, "SELECT v FROM kv WHERE k = ?1") &&
           Prepare(delete_, "DELETE FROM kv WHERE k = ?1") &&
           Prepare(scan_, "SELECT k, v FROM kv ORDER BY k") && Prepare(begin_, "BEGIN") &&
           Prepare(commit_, "COMMIT");
  }

  void Close() override {
    for (sqlite3_stmt** s : {&insert_, &update_, &select_, &delete_, &scan_, &begin_, &commit_}) {
      sqlite3_finalize(*s);
      *s = nullptr;
    }
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }

  bool Begin(bool) override { return Step(begin_, SQLITE_DONE, "BEGIN"); }
  bool Commit() override { return Step(commit_, SQLITE_DONE, "COMMIT"); }

  bool Insert(const std::uint8_t* key, const std::uint8_t* value) override {
    BindKey(insert_, key);
    sqlite3_bind_blob(insert_, 2, value, ValueBytes, SQLITE_STATIC);
    return Step(insert_, SQLITE_DONE, "INSERT");
  }

  bool Overwrite(const std::uint8_t* key, const std::uint8_t* value) override {
    BindKey(update_, key);
    sqlite3_bind_blob(update_, 2, value, ValueBytes, SQLITE_STATIC);
    if (!Step(update_, SQLITE_DONE, "UPDATE")) return false;
    return sqlite3_changes(db_) == 1 || Fail("UPDATE found no row");
  }

  bool Read(const std::uint8_t* key, std::uint8_t* value) override {
    BindKey(select_, key);
    int rc = sqlite3_step(select_);
    bool ok = rc == SQLITE_ROW && sqlite3_column_bytes(select_, 0) == ValueBytes;
    if (ok) std::memcpy(value, sqlite3_column_blob(select_, 0), ValueBytes);
    sqlite3_reset(select_);
    return ok || Failed("SELECT");
  }

  bool Remove(const std::uint8_t* key) override {
    BindKey(delete_, key);
    if (!Step(delete_, SQLITE_DONE, "DELETE")) return false;
    return sqlite3_changes(db_) == 1 || Fail("DELETE found no row");
  }

  std::int64_t Scan(Visit visit, void* context) override {
    std::uint8_t value[ValueBytes];
    std::int64_t seen = 0;
    int rc;
    while ((rc = sqlite3_step(scan_)) == SQLITE_ROW) {
      if (sqlite3_column_bytes(scan_, 1) != ValueBytes) break;
      std::memcpy(value, sqlite3_column_blob(scan_, 1), ValueBytes);
      visit(context, static_cast<const std::uint8_t*>(sqlite3_column_blob(scan_, 0)), value);
      ++seen;
    }
    sqlite3_reset(scan_);
    if (rc != SQLITE_DONE) {
      Failed("scan");
      return -1;
    }
    return seen;
  }

  // With the journal off every committed change is already in the file; synchronous=OFF
  // leaves the sync to the harness.
  bool Finish() override { return durable_ || SyncFilesIn(dir_) || Fail("fsync"); }

  bool HasAlternativeSync() const override { return true; }
  bool CanRebuild() const override { return true; }
  bool Rebuild() override { return Exec("CREATE INDEX kv_k ON kv(k)"); }
  bool CanVacuum() const override { return true; }
  bool Vacuum() override { return Exec("VACUUM"); }
  bool HasExtraSync() const override { return true; }
  void AfterRebuild() override { Exec("DROP INDEX IF EXISTS kv_k"); }

 private:
  // The fit variant's cache also holds what the engine keeps mapped: its data file of
  // N records of 104 bytes (the 4-byte free link and the value).
  std::size_t CacheBytes(const StoreOptions& options) const {
    if (variant_ != SqliteVariant::Fit) return options.CacheBytes;
    return options.CacheBytes + static_cast<std::size_t>(options.Entries) * (4 + ValueBytes);
  }

  bool Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    std::string why = std::string(sql) + ": " + (message ? message : "?");
    sqlite3_free(message);
    return Fail(why);
  }
  bool Prepare(sqlite3_stmt*& statement, const char* sql) {
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) == SQLITE_OK) return true;
    return Failed(sql);
  }
  static void BindKey(sqlite3_stmt* statement, const std::uint8_t* key) {
    sqlite3_bind_blob(statement, 1, key, KeyBytes, SQLITE_STATIC);
  }
  bool Step(sqlite3_stmt* statement, int expected, const char* what) {
    int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    return rc == expected || Failed(what);
  }
  bool Failed(const char* what) {
    return Fail(std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : "no database"));
  }

  SqliteVariant variant_;
  std::string dir_;
  bool durable_ = false;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* scan_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
};

}  // namespace

std::unique_ptr<Store> MakeSqliteStore(SqliteVariant variant) {
  return std::make_unique<SqliteStore>(variant);
}

}  // namespace tamblin::bench
