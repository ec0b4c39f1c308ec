// SQLite as a store: table kv(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID, one prepared
// statement executed per operation (INSERT, UPDATE ... WHERE k=?, SELECT v ... WHERE k=?,
// DELETE ... WHERE k=?; the scan is one SELECT ... ORDER BY k stepped row by row).
// Outside the durable run: journal_mode=OFF, synchronous=OFF, locking_mode=EXCLUSIVE and a
// page cache of CacheBytes; a write run ends with an fsync of the database file. Durable:
// the defaults (rollback journal DELETE, normal locking) with synchronous=FULL and one
// transaction per operation; the alternative durable mode is journal_mode=WAL with
// synchronous=FULL. Rebuild: CREATE INDEX over the key column (dropped again afterwards).
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/store.h"

namespace tamblin::bench {
namespace {

class SqliteStore final : public Store {
 public:
  ~SqliteStore() override { Close(); }

  const char* Name() const override { return "sqlite"; }

  std::string Settings(const StoreOptions& options) const override {
    if (options.Durable && options.Alternative)
      return "journal_mode=WAL, synchronous=FULL, one transaction per operation";
    if (options.Durable)
      return "journal_mode=DELETE, synchronous=FULL, one transaction per operation";
    return "journal_mode=OFF, synchronous=OFF, locking_mode=EXCLUSIVE, cache_size=" +
           std::to_string(options.CacheBytes / 1024) + " KiB";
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
            ? std::string(options.Alternative ? "PRAGMA journal_mode=WAL; " : "") +
                  "PRAGMA synchronous=FULL;"
            : "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
              " PRAGMA cache_size=-" + std::to_string(options.CacheBytes / 1024) + ";";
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
  void AfterRebuild() override { Exec("DROP INDEX IF EXISTS kv_k"); }

 private:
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

std::unique_ptr<Store> MakeSqliteStore() { return std::make_unique<SqliteStore>(); }

}  // namespace tamblin::bench
