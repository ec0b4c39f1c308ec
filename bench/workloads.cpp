/*
 * Generates reproducible entries and times a store while it inserts, reads, overwrites, scans and
 * deletes them. Key and value are computed from an entry's index, so data read back can be checked
 * without keeping a copy. Run walks the fixed workload order and hands the store to one method
 * after another; failed operations are counted in that method's result and do not end the run. The
 * methods share the index orders shuffled in the constructor and present_, which a fill sets,
 * deletions lower and a scan is checked against.
 */
#include "bench/workloads.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>

namespace tamblin::bench {

namespace {

struct WorkloadInfo {
  Workload Which;
  const char* Name;
  const char* Meaning;
};

// A workload without a row here is named "?" and cannot be parsed. The names must differ, as
// ParseWorkload takes the first match.
constexpr WorkloadInfo Infos[] = {
    {Workload::FillSeq, "fillseq", "insert N entries in ascending key order into a new store"},
    {Workload::ReadSeqSeq, "readseq-seq", "readseq on the store fillseq filled (in key order)"},
    {Workload::FillSeqB1, "fillseq-b1", "fillseq with one transaction per insert for the peers"},
    {Workload::FillRandom, "fillrandom", "insert N entries in random key order into a new store"},
    {Workload::Overwrite, "overwrite", "find a random key, rewrite its value in place (N times)"},
    {Workload::ReadRandom, "readrandom", "find a random key, read its value (N times)"},
    {Workload::ReadSeq, "readseq", "walk every entry in key order, reading each value"},
    {Workload::Rebuild, "rebuild", "build the key index of all N entries anew (engine, sqlite)"},
    {Workload::RebuildBulk, "rebuild-bulk", "rebuild, engine's keys sorted and each index built bottom-up"},
    {Workload::Vacuum, "vacuum", "sqlite VACUUM (the table copied, its tree built anew)"},
    {Workload::DeleteRandom, "deleterandom", "delete every entry (key and value), random order"},
    {Workload::FillSync, "fillsync", "insert entries in random order, each durable on return"},
    {Workload::FillSyncX, "fillsync-x", "fillsync, sqlite at synchronous=EXTRA"},
    {Workload::FillSyncB, "fillsync-b", "fillsync, engine one batch per entry, sqlite in WAL mode"},
};

// A fast, seedable generator for the random lookups (identical sequence for every store).
struct SplitMix {
  std::uint64_t state;
  std::uint64_t Next() {
    // The state moves by a fixed step modulo 2^64 and the mixing works on a copy, so the sequence
    // depends on the starting state alone.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

// Each index from 0 to n - 1 appears exactly once, in an order set by the seed. The 32-bit
// elements limit n to 2^32.
std::vector<std::uint32_t> Shuffled(std::int64_t n, std::uint64_t seed) {
  std::vector<std::uint32_t> v(static_cast<std::size_t>(n));
  std::iota(v.begin(), v.end(), 0u);
  std::mt19937_64 rng(seed);
  std::shuffle(v.begin(), v.end(), rng);
  return v;
}

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Opens and closes the peers' transactions every `batch` operations.
class Batcher {
 public:
  // A batch below 1 becomes 1, which keeps BeforeOp from dividing by zero.
  Batcher(Store& store, std::int64_t batch, bool writing, WorkloadResult& r)
      : store_(store), batch_(batch < 1 ? 1 : batch), writing_(writing), r_(r) {}
  // Must come before the operation it covers. With a batch of 1000, calls 0, 1000 and 2000 begin a
  // transaction, the latter two after committing the previous one. After a failed Begin the
  // operations go on, and the next attempt comes at the next batch boundary.
  void BeforeOp() {
    if (count_ % batch_ == 0) {
      if (open_ && !store_.Commit()) ++r_.Errors;
      open_ = store_.Begin(writing_);
      if (!open_) ++r_.Errors;
    }
    ++count_;
  }
  // Commits the last batch, full or not, which no later BeforeOp would do.
  void End() {
    if (open_ && !store_.Commit()) ++r_.Errors;
    open_ = false;
  }

 private:
  Store& store_;
  std::int64_t batch_;
  bool writing_;
  WorkloadResult& r_;
  std::int64_t count_ = 0;
  bool open_ = false;
};

}  // namespace

const char* WorkloadName(Workload w) {
  for (const auto& info : Infos)
    if (info.Which == w) return info.Name;
  return "?";
}

const char* WorkloadMeaning(Workload w) {
  for (const auto& info : Infos)
    if (info.Which == w) return info.Meaning;
  return "?";
}

Workload StandIn(Workload w) {
  switch (w) {
    case Workload::RebuildBulk:
    case Workload::Vacuum: return Workload::Rebuild;
    case Workload::FillSyncX: return Workload::FillSync;
    default: return w;
  }
}

// An unknown name leaves w as it was.
bool ParseWorkload(const std::string& name, Workload& w) {
  for (const auto& info : Infos)
    if (name == info.Name) {
      w = info.Which;
      return true;
    }
  return false;
}

// Fills the digits from the right, so 305 becomes 0000000000000305; the fixed width makes byte
// order equal numeric order. No terminating zero is written.
void MakeKey(std::uint64_t i, std::uint8_t* key) {
  // Sixteen decimal digits, zero padded (N stays far below 10^16).
  for (int at = KeyBytes - 1; at >= 0; --at) {
    key[at] = static_cast<std::uint8_t>('0' + i % 10);
    i /= 10;
  }
}

// The generation also enters the seed, so a rewrite changes the filler as well as the counter,
// while the first eight bytes keep naming the entry.
void MakeValue(std::uint64_t i, std::uint32_t generation, std::uint8_t* value) {
  std::memcpy(value, &i, 8);
  std::memcpy(value + 8, &generation, 4);
  SplitMix mix{i * 0x100000001B3ull + generation};
  for (int at = 12; at < ValueBytes; at += 8) {
    std::uint64_t bits = mix.Next();
    // The last word is cut to fit: if ValueBytes were 30, the passes at 12 and 20 would copy eight
    // bytes and the one at 28 two.
    std::memcpy(value + at, &bits, std::min(8, ValueBytes - at));
  }
}

std::uint64_t ValueIndex(const std::uint8_t* value) {
  std::uint64_t i;
  std::memcpy(&i, value, 8);
  return i;
}

// Deletion has a seed of its own, so that it does not follow the order of insertion. Shuffling
// here keeps that cost out of the timed loops.
WorkloadSuite::WorkloadSuite(const RunConfig& config)
    : config_(config),
      shuffled_(Shuffled(config.N, config.Seed)),
      deletion_(Shuffled(config.N, config.Seed + 1)),
      syncOrder_(Shuffled(config.SyncN, config.Seed + 2)) {}

StoreOptions WorkloadSuite::Options(bool durable, const char* subdir) const {
  StoreOptions o;
  o.Dir = config_.Dir + "/" + subdir;
  o.CacheBytes = config_.CacheBytes;
  o.Entries = config_.N;
  o.BufferPages = config_.BufferPages;
  o.Durable = durable;
  return o;
}

// Counts every failure but keeps the text of the first; the fallback serves when the store gives
// none.
void WorkloadSuite::Note(WorkloadResult& r, Store& store, const char* fallback) {
  ++r.Errors;
  if (r.FirstError.empty()) r.FirstError = store.Error().empty() ? fallback : store.Error();
}

// Starts from a fresh directory, "sync" for the durable workloads and "main" for the others, and
// leaves closing the store to Run, since later workloads use the entries. The sequential fills
// ignore `order`. If Create fails, the result has zero Ops and Seconds.
WorkloadResult WorkloadSuite::Fill(Store& store, Workload w,
                                   const std::vector<std::uint32_t>& order) {
  WorkloadResult r;
  r.Which = w;
  bool durable = IsDurable(w);
  std::int64_t n = durable ? config_.SyncN : config_.N;
  StoreOptions options = Options(durable, durable ? "sync" : "main");
  options.Alternative = w == Workload::FillSyncB;
  options.Extra = w == Workload::FillSyncX;
  std::error_code ec;
  std::filesystem::remove_all(options.Dir, ec);
  std::filesystem::create_directories(options.Dir, ec);
  if (!store.Create(options)) {
    Note(r, store, "create failed");
    return r;
  }
  present_ = 0;
  std::uint8_t key[KeyBytes], value[ValueBytes];
  bool sequential = w == Workload::FillSeq || w == Workload::FillSeqB1;
  Batcher batch(store, durable || w == Workload::FillSeqB1 ? 1 : config_.Batch, true, r);
  auto start = Clock::now();
  for (std::int64_t op = 0; op < n; ++op) {
    std::uint64_t i = sequential ? static_cast<std::uint64_t>(op) : order[op];
    MakeKey(i, key);
    MakeValue(i, 0, value);
    batch.BeforeOp();
    if (store.Insert(key, value)) ++present_;
    else Note(r, store, "insert failed");
  }
  // The last transaction is committed before Finish, and both fall inside the measured time, so
  // work put off until the end still counts.
  batch.End();
  if (!store.Finish()) Note(r, store, "finish failed");
  r.Seconds = Since(start);
  r.Ops = n;
  return r;
}

WorkloadResult WorkloadSuite::Overwrite(Store& store) {
  WorkloadResult r;
  r.Which = Workload::Overwrite;
  // Seeded apart from ReadRandom: with Seed 301 this starts at 2108 and that at 2109. Draws can
  // repeat, so an entry may be rewritten several times or not at all.
  SplitMix rng{config_.Seed * 7 + 1};
  std::uint8_t key[KeyBytes], value[ValueBytes];
  Batcher batch(store, config_.Batch, true, r);
  auto start = Clock::now();
  for (std::int64_t op = 0; op < config_.N; ++op) {
    std::uint64_t i = rng.Next() % static_cast<std::uint64_t>(config_.N);
    MakeKey(i, key);
    MakeValue(i, 1, value);
    batch.BeforeOp();
    if (!store.Overwrite(key, value)) Note(r, store, "overwrite failed");
  }
  batch.End();
  if (!store.Finish()) Note(r, store, "finish failed");
  r.Seconds = Since(start);
  r.Ops = config_.N;
  return r;
}

WorkloadResult WorkloadSuite::ReadRandom(Store& store) {
  WorkloadResult r;
  r.Which = Workload::ReadRandom;
  SplitMix rng{config_.Seed * 7 + 2};
  std::uint8_t key[KeyBytes], value[ValueBytes];
  Batcher batch(store, config_.Batch, false, r);
  auto start = Clock::now();
  for (std::int64_t op = 0; op < config_.N; ++op) {
    std::uint64_t i = rng.Next() % static_cast<std::uint64_t>(config_.N);
    MakeKey(i, key);
    batch.BeforeOp();
    // The index check holds for filled and overwritten entries alike, because both generations
    // store the index first.
    if (!store.Read(key, value)) Note(r, store, "read failed");
    else if (ValueIndex(value) != i) Note(r, store, "read returned another entry's value");
  }
  batch.End();
  r.Seconds = Since(start);
  r.Ops = config_.N;
  return r;
}

WorkloadResult WorkloadSuite::ReadSeq(Store& store, Workload w) {
  WorkloadResult r;
  r.Which = w;
  // Checks order and that each value belongs to its key.
  struct Checker {
    // The scan position, which is also the index expected there. It advances on a mismatch too, so
    // a gap shifts what follows: if entry 5 of 10 is missing, entries 6 to 9 all count as wrong.
    std::int64_t expected = 0;
    std::int64_t wrong = 0;
    static void Visit(void* context, const std::uint8_t* key, const std::uint8_t* value) {
      auto& c = *static_cast<Checker*>(context);
      std::uint8_t want[KeyBytes];
      MakeKey(static_cast<std::uint64_t>(c.expected), want);
      if (std::memcmp(key, want, KeyBytes) != 0 ||
          ValueIndex(value) != static_cast<std::uint64_t>(c.expected))
        ++c.wrong;
      ++c.expected;
    }
  } checker;
  // BeforeOp is called just once, so the whole scan runs in a single read transaction.
  Batcher batch(store, 1, false, r);
  auto start = Clock::now();
  batch.BeforeOp();
  std::int64_t seen = store.Scan(&Checker::Visit, &checker);
  batch.End();
  r.Seconds = Since(start);
  r.Ops = seen < 0 ? 0 : seen;
  if (seen < 0) Note(r, store, "scan failed");
  if (seen >= 0 && seen != present_) Note(r, store, "scan saw the wrong number of entries");
  if (checker.wrong > 0) {
    r.Errors += checker.wrong;
    if (r.FirstError.empty()) r.FirstError = "scan returned entries out of order or mismatched";
  }
  return r;
}

WorkloadResult WorkloadSuite::DeleteRandom(Store& store) {
  WorkloadResult r;
  r.Which = Workload::DeleteRandom;
  std::uint8_t key[KeyBytes];
  Batcher batch(store, config_.Batch, true, r);
  auto start = Clock::now();
  for (std::int64_t op = 0; op < config_.N; ++op) {
    MakeKey(deletion_[op], key);
    batch.BeforeOp();
    if (store.Remove(key)) --present_;
    else Note(r, store, "delete failed");
  }
  batch.End();
  if (!store.Finish()) Note(r, store, "finish failed");
  r.Seconds = Since(start);
  r.Ops = config_.N;
  return r;
}

std::vector<WorkloadResult> WorkloadSuite::Run(Store* store, const std::vector<Workload>& chosen,
                                               std::string& settings,
                                               std::string& durableSettings) {
  std::vector<WorkloadResult> results;
  if (!store) return results;
  auto picked = [&](Workload w) {
    return std::find(chosen.begin(), chosen.end(), w) != chosen.end();
  };
  bool filled = false;
  // Walking AllWorkloads rather than `chosen` fixes the order and runs a workload listed twice
  // only once.
  for (Workload w : AllWorkloads) {
    if (!picked(w)) continue;
    switch (w) {
      case Workload::FillSeq:
      case Workload::FillSeqB1:
        results.push_back(Fill(*store, w, shuffled_));
        filled = false;  // fillrandom or the untimed fill starts the next phase afresh
        break;
      // Relies on ReadSeqSeq coming directly after FillSeq in AllWorkloads; a workload between
      // them that changed the store would spoil the scan.
      case Workload::ReadSeqSeq:
        // On the key-ordered store of fillseq; an untimed one if fillseq did not run just now.
        if (!picked(Workload::FillSeq)) Fill(*store, Workload::FillSeq, shuffled_);
        results.push_back(ReadSeq(*store, w));
        filled = false;
        break;
      case Workload::FillRandom:
        results.push_back(Fill(*store, w, shuffled_));
        filled = true;
        break;
      case Workload::FillSync:
        results.push_back(Fill(*store, w, syncOrder_));
        durableSettings = store->Settings(Options(true, "sync"));
        break;
      case Workload::FillSyncX:
      case Workload::FillSyncB: {
        const bool extra = w == Workload::FillSyncX;
        if (!(extra ? store->HasExtraSync() : store->HasAlternativeSync())) break;
        results.push_back(Fill(*store, w, syncOrder_));
        // Repeats the flags Fill used, so the text describes the mode just measured; it replaces
        // that of an earlier durable workload.
        StoreOptions o = Options(true, "sync");
        o.Extra = extra;
        o.Alternative = !extra;
        durableSettings = store->Settings(o);
        break;
      }
      default:
        // This fill's result is dropped, so its time appears nowhere. Later workloads reuse the
        // entries until DeleteRandom has removed them.
        if (!filled) {
          Fill(*store, Workload::FillRandom, shuffled_);
          filled = true;
        }
        if (w == Workload::Overwrite) results.push_back(Overwrite(*store));
        if (w == Workload::ReadRandom) results.push_back(ReadRandom(*store));
        if (w == Workload::ReadSeq) results.push_back(ReadSeq(*store, w));
        if (w == Workload::Rebuild && store->CanRebuild()) results.push_back(Rebuild(*store, w));
        if (w == Workload::RebuildBulk && store->CanBulkRebuild())
          results.push_back(Rebuild(*store, w));
        if (w == Workload::Vacuum && store->CanVacuum()) results.push_back(Rebuild(*store, w));
        if (w == Workload::DeleteRandom) {
          results.push_back(DeleteRandom(*store));
          filled = false;
        }
        break;
    }
  }
  // The engine reports its page count only once it has started.
  settings = store->Settings(Options(false, "main"));
  store->Close();
  return results;
}

}  // namespace tamblin::bench
