// The engine through the C++ layer (<tamblin/tamblin.hpp>), doing what the engine store does
// with the plain calls, so that the two columns give the layer's cost: a Fileblock of 100-byte
// records (the layer keeps the 4 reserved bytes) and index 1 of 16-byte keys without
// duplicates. Insert = Add + Index(1).Add; read = Index(1).Find + Get; overwrite = Find + Put;
// delete = Find + Index(1).Delete + Delete; scan = a cursor from SeekFirst by Next, Get for
// each; rebuild = Rebuild with a key builder lambda. fillsync-b: one Batch per entry.
#include <optional>
#include <string>

#include <tamblin/tamblin.hpp>

#include "bench/store.h"
#include "bench/workloads.h"

namespace tamblin::bench {
namespace {

namespace tc = tamblin::cxx;

// Create must succeed before any data operation: Insert, Read, Overwrite, Remove, Scan and Finish
// dereference fb_ without checking it.
class CxxStore final : public Store {
 public:
  ~CxxStore() override { Close(); }

  const char* Name() const override { return "cxx"; }

  std::string Settings(const StoreOptions& options) const override {
    std::string s = options.Durable ? "save mode" : "outside save mode";
    if (options.Durable && options.Alternative) s += ", one Batch (record + key) per entry";
    // Before the first Create has started the engine this reports 0 pages, so the real figure is
    // there only afterwards.
    return s + ", page buffer " + std::to_string(engine_ ? engine_->PageCount() : 0) + " pages";
  }

  bool Create(const StoreOptions& options) override {
    Close();
    // The engine is started once and kept for later Creates, so only the first call's CacheBytes
    // sets the page buffer.
    if (!engine_) {
      auto engine = tc::Engine::Start({.PageBufferBytes = options.CacheBytes});
      if (!engine) return Failed("Engine::Start", engine.Status());
      engine_.emplace(std::move(*engine));
    }
    path_ = options.Dir + "/BENCH";
    auto fb = tc::Fileblock::Create(path_, Layout(), {.SaveMode = options.Durable});
    if (!fb) return Failed("Fileblock::Create", fb.Status());
    fb_.emplace(std::move(*fb));
    batched_ = options.Durable && options.Alternative;
    return true;
  }

  bool CanRebuild() const override { return true; }
  bool Rebuild() override {
    // The rebuild works on the closed Fileblock at the path_ set by Create. If a later step fails,
    // fb_ stays empty.
    Close();
    // The record holds no key, so the builder recovers the entry's index from the value and makes
    // the 16-byte key from it again. The key number is ignored because the layout has one index.
    tc::Status s = tc::Rebuild(path_, Layout(), [](std::span<const std::byte> value, KeyNumber) {
      std::uint8_t key[KeyBytes];
      MakeKey(ValueIndex(reinterpret_cast<const std::uint8_t*>(value.data())), key);
      return tc::Key(std::as_bytes(std::span(key)));
    });
    if (!s) return Failed("Rebuild", s);
    auto fb = tc::Fileblock::Open(path_);
    if (!fb) return Failed("Fileblock::Open", fb.Status());
    fb_.emplace(std::move(*fb));
    return true;
  }

  void Close() override {
    if (fb_) {
      // A failure is reported but cannot be returned. fb_ is emptied either way, which makes a
      // second Close do nothing.
      if (tc::Status s = fb_->Close(); !s) Failed("Close", s);
      fb_.reset();
    }
  }

  // Transactions are no-ops here: where batches are used, Insert opens and commits its own.
  bool Begin(bool) override { return true; }
  bool Commit() override { return true; }

  bool Insert(const std::uint8_t* key, const std::uint8_t* value) override {
    // Declared outside the if so that the batch spans both the record and its key. An early return
    // leaves without Commit.
    std::optional<tc::Batch> batch;
    if (batched_) {
      auto begun = fb_->BeginBatch();
      if (!begun) return Failed("BeginBatch", begun.Status());
      batch.emplace(std::move(*begun));
    }
    // The record goes in first because the index entry needs its reference.
    auto ref = fb_->Add(Value(value));
    if (!ref) return Failed("Add", ref.Status());
    if (tc::Status s = fb_->Index(1).Add(Key(key), *ref); !s) return Failed("Index.Add", s);
    if (batch) {
      auto committed = batch->Commit();
      if (!committed) return Failed("Batch.Commit", committed.Status());
    }
    return true;
  }

  bool HasAlternativeSync() const override { return true; }

  bool Overwrite(const std::uint8_t* key, const std::uint8_t* value) override {
    auto ref = fb_->Index(1).Find(Key(key));
    if (!ref) return Failed("Find", ref.Status());
    // The key and the reference stay the same, so the index needs no change.
    if (tc::Status s = fb_->Put(*ref, Value(value)); !s) return Failed("Put", s);
    return true;
  }

  bool Read(const std::uint8_t* key, std::uint8_t* value) override {
    auto ref = fb_->Index(1).Find(Key(key));
    if (!ref) return Failed("Find", ref.Status());
    if (tc::Status s = fb_->Get(*ref, std::as_writable_bytes(std::span(value, ValueBytes))); !s)
      return Failed("Get", s);
    return true;
  }

  bool Remove(const std::uint8_t* key) override {
    tc::Key k = Key(key);
    auto ref = fb_->Index(1).Find(k);
    if (!ref) return Failed("Find", ref.Status());
    // The index entry goes before the record, so a failure between the two steps leaves no key
    // pointing at a deleted record.
    if (tc::Status s = fb_->Index(1).Delete(k, *ref); !s) return Failed("Index.Delete", s);
    if (tc::Status s = fb_->Delete(*ref); !s) return Failed("Delete", s);
    return true;
  }

  std::int64_t Scan(Visit visit, void* context) override {
    tc::Cursor cursor = fb_->Index(1).Cursor();
    std::int64_t seen = 0;
    tc::Status step = cursor.SeekFirst();
    // The loop ends in two ways: a good status with an invalid cursor is the normal end, a bad
    // status is an error and gives -1. With 3 entries, the third Next leaves the cursor invalid
    // and seen is 3.
    for (; step && cursor.Valid(); step = cursor.Next()) {
      if (tc::Status got = fb_->Get(cursor.Ref(), std::as_writable_bytes(std::span(value_))); !got) {
        Failed("Get", got);
        return -1;
      }
      // The named local keeps the key alive while visit uses the pointer from its view.
      tc::Key key = cursor.Key();
      visit(context, reinterpret_cast<const std::uint8_t*>(key.View().data()), value_);
      ++seen;
    }
    if (!step) {
      Failed("Cursor", step);
      return -1;
    }
    return seen;
  }

  bool Finish() override {
    if (tc::Status s = fb_->Flush(); !s) return Failed("Flush", s);
    return true;
  }

 private:
  // Shared by Create and Rebuild, so the rebuilt index has the same key length and duplicates rule
  // as the created one.
  static tc::Layout Layout() { return {ValueBytes, {{KeyBytes, false}}}; }
  static tc::Key Key(const std::uint8_t* key) { return tc::Key(std::as_bytes(std::span(key, KeyBytes))); }
  static std::span<const std::byte> Value(const std::uint8_t* value) {
    return std::as_bytes(std::span(value, ValueBytes));
  }
  bool Failed(const char* operation, const tc::Status& s) {
    return Fail(std::string(operation) + " failed: " + s.ToString());
  }

  // Declared before fb_, so it is destroyed after it.
  std::optional<tc::Engine> engine_;
  std::optional<tc::Fileblock> fb_;
  std::string path_;
  bool batched_ = false;
  // Scan's buffer, overwritten at each entry: a visitor must copy what it wants to keep.
  std::uint8_t value_[ValueBytes] = {};
};

}  // namespace

std::unique_ptr<Store> MakeCxxStore() { return std::make_unique<CxxStore>(); }

}  // namespace tamblin::bench
