// Kyoto Cabinet as a store: a TreeDB (B+ tree file, lexical key order) holding the key/value
// pair. add to insert, replace to overwrite (finds the key, replaces the value), get to read,
// remove to delete, a cursor stepping with a visitor to scan. Outside the durable run there
// are no transactions and one sync at the end of a write run; the page cache is CacheBytes.
// Durable: every operation is a hard transaction (begin_transaction(true) ...
// end_transaction(true)), which syncs.
#include <kchashdb.h>

#include <cstring>
#include <string>

#include "bench/store.h"

namespace tamblin::bench {
namespace {

class KyotoStore final : public Store {
 public:
  ~KyotoStore() override { Close(); }

  const char* Name() const override { return "kyoto"; }

  std::string Settings(const StoreOptions& options) const override {
    if (options.Durable) return "TreeDB, one hard transaction (synced) per operation";
    return "TreeDB, no transactions, one sync at the end of a write run, page cache " +
           std::to_string(options.CacheBytes / 1024) + " KiB";
  }

  bool Create(const StoreOptions& options) override {
    Close();
    durable_ = options.Durable;
    inTransaction_ = false;
    db_ = std::make_unique<kyotocabinet::TreeDB>();
    db_->tune_page_cache(static_cast<std::int64_t>(options.CacheBytes));
    using DB = kyotocabinet::BasicDB;
    if (!db_->open(options.Dir + "/bench.kct", DB::OWRITER | DB::OCREATE | DB::OTRUNCATE))
      return Failed("open");
    return true;
  }

  void Close() override {
    if (db_) db_->close();
    db_.reset();
  }

  bool Begin(bool writing) override {
    if (!durable_ || !writing) return true;
    inTransaction_ = db_->begin_transaction(true);
    return inTransaction_ || Failed("begin_transaction");
  }

  bool Commit() override {
    if (!inTransaction_) return true;
    inTransaction_ = false;
    return db_->end_transaction(true) || Failed("end_transaction");
  }

  bool Insert(const std::uint8_t* key, const std::uint8_t* value) override {
    return db_->add(C(key), KeyBytes, C(value), ValueBytes) || Failed("add");
  }

  bool Overwrite(const std::uint8_t* key, const std::uint8_t* value) override {
    return db_->replace(C(key), KeyBytes, C(value), ValueBytes) || Failed("replace");
  }

  bool Read(const std::uint8_t* key, std::uint8_t* value) override {
    std::int32_t got = db_->get(C(key), KeyBytes, reinterpret_cast<char*>(value), ValueBytes);
    return got == ValueBytes || Failed("get");
  }

  bool Remove(const std::uint8_t* key) override {
    return db_->remove(C(key), KeyBytes) || Failed("remove");
  }

  std::int64_t Scan(Visit visit, void* context) override {
    struct Copier : kyotocabinet::DB::Visitor {
      Visit visit;
      void* context;
      std::int64_t seen = 0;
      bool wrongSize = false;
      const char* visit_full(const char* kbuf, std::size_t, const char* vbuf, std::size_t vsiz,
                             std::size_t*) override {
        if (vsiz != ValueBytes) {
          wrongSize = true;
          return NOP;
        }
        std::uint8_t value[ValueBytes];
        std::memcpy(value, vbuf, ValueBytes);
        visit(context, reinterpret_cast<const std::uint8_t*>(kbuf), value);
        ++seen;
        return NOP;
      }
    } copier;
    copier.visit = visit;
    copier.context = context;
    std::unique_ptr<kyotocabinet::DB::Cursor> cursor(db_->cursor());
    if (cursor->jump()) {
      while (cursor->accept(&copier, false, true)) {
      }
    }
    bool ok = !copier.wrongSize && db_->error() == kyotocabinet::BasicDB::Error::NOREC;
    if (!ok) {
      Failed(copier.wrongSize ? "scan: wrong value size" : "scan");
      return -1;
    }
    return copier.seen;
  }

  // Writes the dirty cache pages to the file, without a sync.
  bool Finish() override { return durable_ || db_->synchronize(true) || Failed("synchronize"); }

 private:
  static const char* C(const std::uint8_t* p) { return reinterpret_cast<const char*>(p); }
  bool Failed(const char* what) {
    return Fail(std::string(what) + ": " + db_->error().name() + " " + db_->error().message());
  }

  std::unique_ptr<kyotocabinet::TreeDB> db_;
  bool durable_ = false;
  bool inTransaction_ = false;
};

}  // namespace

std::unique_ptr<Store> MakeKyotoStore() { return std::make_unique<KyotoStore>(); }

}  // namespace tamblin::bench
