// The engine as a store: a Fileblock with 104-byte records (4-byte FreeLink + 100-byte value)
// and one index of 16-byte keys without duplicates. An entry is AddRecord + AddKey; a lookup
// is FindKeyAndRef (exact) + GetRecord; an overwrite is the lookup + PutRecord; a delete is
// the lookup + DeleteKey + DeleteRecord; a scan is SearchKey from the empty key, then NextKey,
// reading each record. Rebuild = RebuildFileblock of the closed Fileblock (index 1 from
// keys derived from the values), then opened again; the bulk rebuild the same with the
// BulkRebuild setting. In the alternative durable mode
// (fillsync-b) an entry is BeginBatch, AddRecord, AddKey, CommitBatch.
#include <cstring>
#include <string>

#include "bench/store.h"
#include "bench/workloads.h"
#include "engine/call_guard.h"
#include "index/page_buffer.h"
#include "platform/heap.h"
#include "tamblin.h"

namespace tamblin::bench {
namespace {

constexpr std::int32_t RecordBytes = 4 + ValueBytes;
constexpr std::int32_t MinimumBufferRequest = 0x40000000;  // 2^30: exactly 8 pages

class EngineStore final : public Store {
 public:
  ~EngineStore() override {
    Close();
    if (Engine.EngineInitialised) ExitEngine();
  }

  const char* Name() const override { return "engine"; }

  std::string Settings(const StoreOptions& options) const override {
    std::string s = options.Durable ? "save mode" : "outside save mode";
    if (options.Durable && options.Alternative) s += ", one batch (record + key) per entry";
    s += ", page buffer " + std::to_string(pages_) + " pages (" +
         std::to_string(pages_ * (PageMemory + SlotMemory) / 1024) + " KiB)";
    return s;
  }

  bool Create(const StoreOptions& options) override {
    Close();
    if (!Engine.EngineInitialised && !Start(options)) return false;
    name_ = options.Dir + "/BENCH";
    KeyDescription keys[MaxIndexes] = {};
    keys[0].KeyLength = KeyBytes;
    keys[0].AllowDuplicates = false;
    MakeFileblock(name_, RecordBytes, 1, keys);
    if (!EngineOk) return Failed("MakeFileblock");
    OpenFileblock(fb_, name_, false, false, options.Durable, false);
    if (!EngineOk) return Failed("OpenFileblock");
    batched_ = options.Durable && options.Alternative;
    durable_ = options.Durable;
    inBulk_ = false;
    return true;
  }

  bool CanRebuild() const override { return true; }
  bool CanBulkRebuild() const override { return true; }
  bool BulkRebuild() override {
    tamblin::BulkRebuild = true;
    bool built = Rebuild();
    tamblin::BulkRebuild = false;
    return built;
  }
  bool Rebuild() override {
    Close();
    KeyDescription keys[MaxIndexes] = {};
    keys[0].KeyLength = KeyBytes;
    keys[0].AllowDuplicates = false;
    RebuildFileblock(name_, RecordBytes, 1, keys, BuildKey);
    if (!EngineOk) return Failed("RebuildFileblock");
    OpenFileblock(fb_, name_, false, false, false, false);
    if (!EngineOk) return Failed("OpenFileblock");
    return true;
  }

  void Close() override {
    inBulk_ = false;
    if (fb_) {
      CloseFileblock(fb_);
      if (!EngineOk) Failed("CloseFileblock");
      fb_ = nullptr;
    }
  }

  // Outside the durable modes a writing transaction is a bulk-write scope: its records and
  // pages go to the files in large writes at its end.
  bool Begin(bool writing) override {
    if (!writing || durable_) return true;
    BeginBulkWrites(fb_);
    inBulk_ = EngineOk;
    return EngineOk || Failed("BeginBulkWrites");
  }
  bool Commit() override {
    if (!inBulk_) return true;
    inBulk_ = false;
    EndBulkWrites(fb_);
    return EngineOk || Failed("EndBulkWrites");
  }

  bool Insert(const std::uint8_t* key, const std::uint8_t* value) override {
    std::memcpy(record_ + 4, value, ValueBytes);
    if (batched_) {
      BeginBatch(fb_);
      if (!EngineOk) return Failed("BeginBatch");
    }
    RecordRef ref = 0;
    AddRecord(fb_, ref, record_);
    if (!EngineOk) return Failed("AddRecord");
    AddKey(fb_, 1, ref, Key(key));
    if (!EngineOk) return Failed("AddKey");
    if (batched_) {
      CommitBatch(fb_);
      if (!EngineOk) return Failed("CommitBatch");
    }
    return true;
  }

  bool HasAlternativeSync() const override { return true; }

  bool Overwrite(const std::uint8_t* key, const std::uint8_t* value) override {
    RecordRef ref = 0;
    if (!Find(key, ref)) return false;
    std::memcpy(record_ + 4, value, ValueBytes);
    PutRecord(fb_, ref, record_);
    if (!EngineOk) return Failed("PutRecord");
    return true;
  }

  bool Read(const std::uint8_t* key, std::uint8_t* value) override {
    RecordRef ref = 0;
    if (!Find(key, ref)) return false;
    GetRecord(fb_, ref, record_);
    if (!EngineOk) return Failed("GetRecord");
    std::memcpy(value, record_ + 4, ValueBytes);
    return true;
  }

  bool Remove(const std::uint8_t* key) override {
    RecordRef ref = 0;
    if (!Find(key, ref)) return false;
    DeleteKey(fb_, 1, ref, Key(key));
    if (!EngineOk) return Failed("DeleteKey");
    DeleteRecord(fb_, ref);
    if (!EngineOk) return Failed("DeleteRecord");
    return true;
  }

  std::int64_t Scan(Visit visit, void* context) override {
    KeyString key;
    RecordRef ref = 0;
    SearchKey(fb_, 1, ref, key);  // the empty key: the first entry
    std::int64_t seen = 0;
    while (EngineOk) {
      GetRecord(fb_, ref, record_);
      if (!EngineOk) {
        Failed("GetRecord");
        return -1;
      }
      visit(context, key.Text, record_ + 4);
      ++seen;
      NextKey(fb_, 1, ref, key);
    }
    // Running off either end is the normal way out.
    if (EngineError != 10250 && EngineError != 10210) {
      Failed("NextKey");
      return -1;
    }
    return seen;
  }

  bool Finish() override {
    FlushFileblock(fb_);
    if (!EngineOk) return Failed("FlushFileblock");
    return true;
  }

 private:
  bool Start(const StoreOptions& options) {
    std::int64_t keepFree;
    if (options.BufferPages == 8) {
      keepFree = MinimumBufferRequest;
    } else {
      auto free = static_cast<std::int64_t>(platform::HeapFree());
      auto want = options.BufferPages > 0
                      ? static_cast<std::int64_t>(options.BufferPages) *
                            static_cast<std::int64_t>(PageMemory + SlotMemory)
                      : static_cast<std::int64_t>(options.CacheBytes);
      keepFree = free > want ? free - want : 0;
    }
    pages_ = InitEngine(0, static_cast<std::int32_t>(keepFree), 0);
    if (!EngineOk) return Failed("InitEngine");
    return true;
  }

  bool Find(const std::uint8_t* key, RecordRef& ref) {
    KeyString k = Key(key);
    FindKeyAndRef(fb_, 1, ref, k, 0);
    if (!EngineOk) return Failed("FindKeyAndRef");
    return true;
  }

  static KeyString BuildKey(void* record, KeyNumber) {
    std::uint8_t key[KeyBytes];
    MakeKey(ValueIndex(static_cast<const std::uint8_t*>(record) + 4), key);
    return Key(key);
  }

  static KeyString Key(const std::uint8_t* key) {
    KeyString k;
    k.Assign(key, KeyBytes);
    return k;
  }

  bool Failed(const char* operation) {
    return Fail(std::string(operation) + " failed: " + std::to_string(EngineError) + " " +
                ErrorMessage(EngineError));
  }

  Fileblock fb_ = nullptr;
  std::string name_;
  std::int32_t pages_ = 0;
  bool batched_ = false;
  bool durable_ = false;
  bool inBulk_ = false;
  std::uint8_t record_[RecordBytes] = {};  // FreeLink 0, then the value
};

}  // namespace

std::unique_ptr<Store> MakeEngineStore() { return std::make_unique<EngineStore>(); }

}  // namespace tamblin::bench
