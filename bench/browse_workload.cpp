// The browser workload. Both stores hold the same entries (bench keys and values, inserted
// in key order). The engine's list is a BrowserData of 30 rows over index 1 whose view builds
// each row's text from its record; SQLite's is "SELECT count(*)" for the scroll bar and a
// page "SELECT k, v ... ORDER BY k LIMIT 30 OFFSET ?", whose rows get the same text.
//
//   first page: engine FirstPage + ThumbPosition; SQLite count(*) + OFFSET 0
//   middle:     engine KeyForThumb(31 of 63) + GoTo (row 1, the page filled and its records
//               read) + ThumbPosition; SQLite count(*) + OFFSET count/2
//
// The tuned SQLite list ("keyset") counts once, untimed, and keeps the count; its first page
// is "WHERE k >= ?1 ORDER BY k LIMIT 30" from the empty key, its middle jump OFFSET of half
// the kept count (SQLite has no way from a scroll position to a key without walking).
#include "bench/browse_workload.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "bench/store.h"
#include "bench/system_calls.h"
#include "bench/workloads.h"
#include "browser/browser_data.h"
#include "platform/heap.h"
#include "tamblin.h"

namespace tamblin::bench {
namespace {

constexpr int PageRows = 30;
constexpr std::uint16_t ThumbRange = 63;
constexpr std::uint16_t MiddleThumb = ThumbRange / 2;
constexpr std::int32_t RecordBytes = 4 + ValueBytes;

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Digits in groups of three: 1,000,000.
std::string Grouped(std::int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return (value < 0 ? "-" : "") + out;
}

// Row text as both lists build it: the key and the entry number its value starts with.
std::string RowText(const std::uint8_t* key, const std::uint8_t* value) {
  return std::string(reinterpret_cast<const char*>(key), KeyBytes) + " " +
         std::to_string(ValueIndex(value));
}

class RecordTextView final : public BrowserView {
 public:
  explicit RecordTextView(const std::uint8_t* record) : record_(record) {}
  BrowserStatus BuildRowText(BrowserRow& row) override {
    row.Line(1).Assign(row.ReadStatus == 0 ? RowText(row.Key.Text, record_ + 4) : "****");
    return BrowseOk;
  }
  void ReportError(BrowserStatus code) override { last = code; }
  void DataDisposed(BrowserData&) override {}
  BrowserStatus last = BrowseOk;

 private:
  const std::uint8_t* record_;
};

std::string EngineFailure(const char* what) {
  return std::string(what) + " failed: " + std::to_string(EngineError) + " " +
         ErrorMessage(EngineError);
}

// Row 1's entry number, or -1 when rows 1..30 are not consecutive entries from `first` on
// (first < 0: from whatever row 1 holds).
std::int64_t CheckRows(const BrowserData& data, std::int64_t first, std::int64_t n) {
  std::int64_t at = -1;
  std::int64_t rows = std::min<std::int64_t>(PageRows, n);
  for (int i = 1; i <= rows; ++i) {
    const BrowserRow& row = data.Row(i);
    if (row.Ref == 0 || row.Key.Length != KeyBytes) return -1;
    std::int64_t k = std::atoll(row.Key.Str().c_str());
    if (i == 1) at = k;
    if ((i == 1 && first >= 0 && k != first) || k != at + i - 1) return -1;
    if (row.Line(1).View() != row.Key.Str() + " " + std::to_string(k)) return -1;
  }
  return at;
}

// Makes the Fileblock of n bench entries in key order and opens it; null with r.Error set
// when the engine refuses.
Fileblock FillFileblock(const std::string& name, std::int64_t n, std::uint8_t* record, BrowseResult& r) {
  KeyDescription keys[MaxIndexes] = {};
  keys[0].KeyLength = KeyBytes;
  MakeFileblock(name, RecordBytes, 1, keys);
  if (!EngineOk) return r.Error = EngineFailure("MakeFileblock"), nullptr;
  Fileblock fb = nullptr;
  OpenFileblock(fb, name, false, false, false, false);
  if (!EngineOk) return r.Error = EngineFailure("OpenFileblock"), nullptr;
  std::uint8_t key[KeyBytes];
  for (std::int64_t i = 0; i < n && r.Error.empty(); ++i) {
    MakeKey(static_cast<std::uint64_t>(i), key);
    MakeValue(static_cast<std::uint64_t>(i), 0, record + 4);
    RecordRef ref = 0;
    AddRecord(fb, ref, record);
    if (!EngineOk) r.Error = EngineFailure("AddRecord");
    KeyString k;
    k.Assign(key, KeyBytes);
    if (r.Error.empty()) AddKey(fb, 1, ref, k);
    if (r.Error.empty() && !EngineOk) r.Error = EngineFailure("AddKey");
  }
  if (r.Error.empty()) FlushFileblock(fb);
  if (r.Error.empty() && !EngineOk) r.Error = EngineFailure("FlushFileblock");
  return fb;
}

// The first page and the middle jump with the Fileblock's pages in the page buffer: the
// median of repeated runs.
void TimeWarmPages(BrowserData& data, std::int64_t n, BrowseResult& r) {
  bool changed = false;
  std::uint16_t thumb = 0;
  bool ok = true;
  int reps = 0;
  r.EngineFirst = Median(
      reps, [] {},
      [&] {
        data.ShowFirstPage(changed);
        ok = ok && data.StatusOk;
        data.ThumbPosition(thumb, ThumbRange, data.CurrentKey(), data.CurrentRef());
        ok = ok && data.StatusOk;
      });
  if (!ok || CheckRows(data, 0, n) != 0) r.Error = "engine: wrong first page";
  r.EngineMiddle = Median(
      r.EngineReps, [&] { data.ShowFirstPage(changed); },
      [&] {
        KeyString k;
        RecordRef ref = 0;
        data.KeyForThumb(MiddleThumb, ThumbRange, k, ref);
        ok = ok && data.StatusOk;
        data.ShowKey(1, k, ref, 1, PageRows);
        ok = ok && data.StatusOk;
        data.ThumbPosition(thumb, ThumbRange, data.CurrentKey(), data.CurrentRef());
        ok = ok && data.StatusOk;
      });
  r.EngineLanded = CheckRows(data, -1, n);
  if (!ok || r.EngineLanded < 0) r.Error = "engine: wrong middle page";
}

// Closes the Fileblock (its pages leave the page buffer), drops its files from the system's
// cache and opens it again; false (fb null) when the open fails.
bool ReopenCold(Fileblock& fb, const std::string& name) {
  CloseFileblock(fb);
  for (const char* ext : {".DAT", ".IX"}) DropFromCache(name + ext);
  OpenFileblock(fb, name, false, false, false, false);
  if (EngineOk) return true;
  fb = nullptr;
  return false;
}

// Cold: five times the Fileblock opened cold; the first page, then the first middle jump from
// it, each the median of the five.
void TimeColdPages(Fileblock& fb, const std::string& name, BrowserView& view, std::uint8_t* record,
                   std::int64_t n, BrowseResult& r) {
  std::vector<double> firsts, middles;
  bool changed = false;
  std::uint16_t thumb = 0;
  for (int rep = 0; rep < 5 && r.Error.empty(); ++rep) {
    if (!ReopenCold(fb, name)) {
      r.Error = EngineFailure("OpenFileblock");
      break;
    }
    BrowserData* cold = BrowserData::Create(false, fb, 1, PageRows, 1, KeyString(), KeyString(),
                                            record, false);
    if (cold == nullptr) break;
    cold->Window = &view;
    using Clock = std::chrono::steady_clock;
    auto t0 = Clock::now();
    cold->ShowFirstPage(changed);
    cold->ThumbPosition(thumb, ThumbRange, cold->CurrentKey(), cold->CurrentRef());
    auto t1 = Clock::now();
    KeyString k;
    RecordRef ref = 0;
    cold->KeyForThumb(MiddleThumb, ThumbRange, k, ref);
    cold->ShowKey(1, k, ref, 1, PageRows);
    cold->ThumbPosition(thumb, ThumbRange, cold->CurrentKey(), cold->CurrentRef());
    auto t2 = Clock::now();
    if (!cold->StatusOk || CheckRows(*cold, -1, n) < 0) r.Error = "engine: wrong cold page";
    firsts.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    middles.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    delete cold;
  }
  if (!firsts.empty()) {
    std::sort(firsts.begin(), firsts.end());
    std::sort(middles.begin(), middles.end());
    r.ColdFirst = firsts[firsts.size() / 2];
    r.ColdMiddle = middles[middles.size() / 2];
  }
}

// Every entry in key order with its record, on the Fileblock opened cold: entries a second.
void TimeColdScan(Fileblock& fb, const std::string& name, std::uint8_t* record, std::int64_t n, BrowseResult& r) {
  if (!ReopenCold(fb, name)) return;
  auto t0 = std::chrono::steady_clock::now();
  KeyString k;
  RecordRef ref = 0;
  std::int64_t seen = 0;
  SearchKey(fb, 1, ref, k);
  while (EngineOk && seen < n) {
    GetRecord(fb, ref, record);
    if (!EngineOk || ValueIndex(record + 4) != static_cast<std::uint64_t>(seen)) break;
    ++seen;
    if (seen < n) NextKey(fb, 1, ref, k);
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (seen != n) r.Error = "engine: wrong cold scan";
  r.ColdScan = s > 0 ? static_cast<double>(seen) / s : 0;
}

void RunEngine(const BrowseConfig& config, std::int64_t n, BrowseResult& r) {
  std::string name = config.Dir + "/BRW" + std::to_string(n);
  std::uint8_t record[RecordBytes] = {};
  Fileblock fb = FillFileblock(name, n, record, r);
  if (fb == nullptr) return;
  RecordTextView view(record);
  BrowserData* data = r.Error.empty() ? BrowserData::Create(false, fb, 1, PageRows, 1, KeyString(),
                                                            KeyString(), record, false)
                                      : nullptr;
  if (r.Error.empty() && data == nullptr) r.Error = "the browser's rows do not fit";
  if (data != nullptr) {
    data->Window = &view;
    TimeWarmPages(*data, n, r);
    delete data;
    TimeColdPages(fb, name, view, record, n, r);
    if (fb && r.Error.empty()) TimeColdScan(fb, name, record, n, r);
  }
  if (fb) CloseFileblock(fb);
#ifdef TAMBLIN_BENCH_QT
  if (r.Error.empty()) {
    r.Model = true;
    RunModel(name, n, r);
  }
#endif
  std::error_code ec;
  for (const char* ext : {".DAT", ".IX"}) std::filesystem::remove(name + ext, ec);
}

struct Sqlite {
  sqlite3* db = nullptr;
  sqlite3_stmt* count = nullptr;
  sqlite3_stmt* page = nullptr;
  sqlite3_stmt* from = nullptr;
  ~Sqlite() {
    sqlite3_finalize(count);
    sqlite3_finalize(page);
    sqlite3_finalize(from);
    sqlite3_close(db);
  }
  bool Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  std::string Error() const { return std::string("sqlite: ") + sqlite3_errmsg(db); }
};

// Makes the table of n bench entries at path and prepares the list's statements; false when
// SQLite refuses (s.Error() says why).
bool FillSqlite(Sqlite& s, const std::string& path, std::int64_t n, std::size_t cacheBytes) {
  if (sqlite3_open(path.c_str(), &s.db) != SQLITE_OK) return false;
  std::string pragmas =
      "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
      " PRAGMA cache_size=-" + std::to_string(cacheBytes / 1024) + ";";
  if (!s.Exec(pragmas.c_str()) ||
      !s.Exec("CREATE TABLE kv(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID") || !s.Exec("BEGIN"))
    return false;
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(s.db, "INSERT INTO kv(k, v) VALUES(?1, ?2)", -1, &insert, nullptr);
  std::uint8_t key[KeyBytes], value[ValueBytes];
  for (std::int64_t i = 0; i < n && insert != nullptr; ++i) {
    MakeKey(static_cast<std::uint64_t>(i), key);
    MakeValue(static_cast<std::uint64_t>(i), 0, value);
    sqlite3_bind_blob(insert, 1, key, KeyBytes, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, value, ValueBytes, SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) break;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  return s.Exec("COMMIT") &&
         sqlite3_prepare_v2(s.db, "SELECT count(*) FROM kv", -1, &s.count, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(s.db, "SELECT k, v FROM kv ORDER BY k LIMIT 30 OFFSET ?1", -1, &s.page,
                            nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(s.db, "SELECT k, v FROM kv WHERE k >= ?1 ORDER BY k LIMIT 30", -1,
                            &s.from, nullptr) == SQLITE_OK;
}

void RunSqlite(const BrowseConfig& config, std::int64_t n, BrowseResult& r) {
  std::string path = config.Dir + "/browse" + std::to_string(n) + ".sqlite";
  std::filesystem::remove(path);
  Sqlite s;
  if (!FillSqlite(s, path, n, config.CacheBytes)) return void(r.Error = s.Error());

  std::vector<std::string> rows;
  std::int64_t landed = -1;
  bool ok = true;
  // Reads the rows of a stepped page statement.
  auto rowsOf = [&](sqlite3_stmt* statement) {
    rows.clear();
    landed = -1;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      auto* k = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 0));
      auto* v = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 1));
      if (sqlite3_column_bytes(statement, 1) != ValueBytes) {
        ok = false;
        break;
      }
      if (landed < 0) landed = static_cast<std::int64_t>(ValueIndex(v));
      rows.push_back(RowText(k, v));
    }
    sqlite3_reset(statement);
  };
  auto counted = [&] {
    ok = ok && sqlite3_step(s.count) == SQLITE_ROW;
    std::int64_t total = sqlite3_column_int64(s.count, 0);
    sqlite3_reset(s.count);
    return total;
  };
  // The page at `offset` of the list of `total` entries (the first, or the middle).
  auto atOffset = [&](bool middle, std::int64_t total) {
    sqlite3_bind_int64(s.page, 1, middle ? total / 2 : 0);
    rowsOf(s.page);
  };
  auto checkFirst = [&](const char* what) {
    if (!ok || landed != 0 || rows.size() != std::min<std::size_t>(PageRows, n))
      r.Error = std::string(what) + ": wrong first page";
  };
  auto checkMiddle = [&](const char* what) {
    if (!ok || landed != n / 2) r.Error = std::string(what) + ": wrong middle page";
  };
  int reps = 0;
  r.SqliteFirst = Median(reps, [] {}, [&] { atOffset(false, counted()); });
  checkFirst("sqlite");
  r.SqliteMiddle = Median(r.SqliteReps, [] {}, [&] { atOffset(true, counted()); });
  r.SqliteLanded = landed;
  checkMiddle("sqlite");
  const std::int64_t kept = counted();
  r.KeysetFirst = Median(reps, [] {}, [&] {
    sqlite3_bind_blob(s.from, 1, "", 0, SQLITE_STATIC);
    rowsOf(s.from);
  });
  checkFirst("sqlite keyset");
  r.KeysetMiddle = Median(reps, [] {}, [&] { atOffset(true, kept); });
  checkMiddle("sqlite keyset");
  std::filesystem::remove(path);
}

}  // namespace

std::vector<BrowseResult> RunBrowseWorkload(const BrowseConfig& config) {
  std::vector<BrowseResult> results;
  auto free = static_cast<std::int64_t>(platform::HeapFree());
  auto want = static_cast<std::int64_t>(config.CacheBytes);
  InitEngine(0, static_cast<std::int32_t>(free > want ? free - want : 0), 0);
  if (!EngineOk) {
    BrowseResult r;
    r.Error = EngineFailure("InitEngine");
    return {r};
  }
  for (std::int64_t n : config.Sizes) {
    BrowseResult r;
    r.N = n;
    RunEngine(config, n, r);
    if (r.Error.empty()) RunSqlite(config, n, r);
    std::fprintf(stderr, "fbbench: browse N = %lld done\n", static_cast<long long>(n));
    results.push_back(r);
  }
  ExitEngine();
  return results;
}

bool PrintBrowseTable(std::FILE* out, const std::vector<BrowseResult>& results) {
  std::fprintf(out,
               "browser: a page of 30 rows over N entries in key order, median microseconds;\n"
               "engine = BrowserData (first page: FirstPage + ThumbPosition; middle: KeyForThumb\n"
               "%d of %d + GoTo + ThumbPosition); sqlite = count(*) + LIMIT 30 OFFSET 0 or N/2;\n"
               "keyset = sqlite with the count kept: WHERE k >= '' LIMIT 30, or OFFSET N/2\n",
               MiddleThumb, ThumbRange);
  std::fprintf(out, "%10s %13s %13s %8s %13s %8s %13s %13s %8s %13s %8s %9s %10s\n", "N",
               "engine first", "sqlite first", "ratio", "keyset first", "ratio", "engine middle",
               "sqlite middle", "ratio", "keyset middle", "ratio", "reps", "landed at");
  bool failed = false;
  auto ratio = [](double a, double b) { return b > 0 ? Fixed(a / b, 1) + "x" : std::string("-"); };
  for (const auto& r : results) {
    if (!r.Error.empty()) {
      std::fprintf(out, "%10s  ERROR %s\n", Grouped(r.N).c_str(),
                   r.Error.c_str());
      failed = true;
      continue;
    }
    std::fprintf(out, "%10s %13s %13s %8s %13s %8s %13s %13s %8s %13s %8s %9s %10s\n",
                 Grouped(r.N).c_str(), Fixed(r.EngineFirst, 1).c_str(),
                 Fixed(r.SqliteFirst, 1).c_str(), ratio(r.SqliteFirst, r.EngineFirst).c_str(),
                 Fixed(r.KeysetFirst, 1).c_str(), ratio(r.KeysetFirst, r.EngineFirst).c_str(),
                 Fixed(r.EngineMiddle, 1).c_str(), Fixed(r.SqliteMiddle, 1).c_str(),
                 ratio(r.SqliteMiddle, r.EngineMiddle).c_str(),
                 Fixed(r.KeysetMiddle, 1).c_str(), ratio(r.KeysetMiddle, r.EngineMiddle).c_str(),
                 (std::to_string(r.EngineReps) + "/" + std::to_string(r.SqliteReps)).c_str(),
                 Grouped(r.EngineLanded).c_str());
  }
  std::fprintf(out, "engine on cold files (closed, evicted with POSIX_FADV_DONTNEED, opened again),\n"
                    "median of 5, microseconds; then evicted again, every entry walked with its\n"
                    "record (stored in key order), entries per second:\n%10s %13s %13s %13s\n",
               "N", "first page", "first jump", "scan/s");
  for (const auto& r : results)
    if (r.Error.empty())
      std::fprintf(out, "%10s %13s %13s %13s\n", Grouped(r.N).c_str(), Fixed(r.ColdFirst, 1).c_str(),
                   Fixed(r.ColdMiddle, 1).c_str(), Grouped(static_cast<std::int64_t>(r.ColdScan)).c_str());
  // The goals: the middle jump at 10^6 at least 100x SQLite's, and the engine's time at the
  // largest N at most twice its time at the smallest.
  const BrowseResult* million = nullptr;
  for (const auto& r : results)
    if (r.N == 1000000 && r.Error.empty()) million = &r;
  if (million)
    std::fprintf(out,
                 "middle jump at 1,000,000: sqlite/engine %s (goal: at least 100x), keyset/engine "
                 "%s;\nfirst page: keyset/engine %s\n",
                 ratio(million->SqliteMiddle, million->EngineMiddle).c_str(),
                 ratio(million->KeysetMiddle, million->EngineMiddle).c_str(),
                 ratio(million->KeysetFirst, million->EngineFirst).c_str());
  if (results.size() >= 2 && results.front().Error.empty() && results.back().Error.empty()) {
    const auto& a = results.front();
    const auto& b = results.back();
    std::fprintf(out,
                 "engine at %s vs %s: first page %s, middle jump %s (goal: at most 2.0x)\n",
                 Grouped(b.N).c_str(), Grouped(a.N).c_str(),
                 ratio(b.EngineFirst, a.EngineFirst).c_str(),
                 ratio(b.EngineMiddle, a.EngineMiddle).c_str());
  }
  std::fprintf(out, "ratio: sqlite's time over the engine's (above 1.0x the engine is faster);\n"
                    "reps: repetitions of the middle jump, engine/sqlite; landed at: the entry in\n"
                    "row 1 after the engine's jump (sqlite's is N/2)\n\n");
  bool model = std::any_of(results.begin(), results.end(), [](const BrowseResult& r) { return r.Model; });
  if (model) {
    std::fprintf(out, "Qt table model (IndexModel over index 1; key and record text of 30 rows):\n"
                      "first page: a new model + rows 1..30; middle: rows N/2.. from a window at the start\n");
    std::fprintf(out, "%10s %13s %13s %8s %10s\n", "N", "model first", "model middle", "reps", "landed at");
    for (const auto& r : results)
      if (r.Model && r.Error.empty())
        std::fprintf(out, "%10s %13s %13s %8d %10s\n", Grouped(r.N).c_str(), Fixed(r.ModelFirst, 1).c_str(),
                     Fixed(r.ModelMiddle, 1).c_str(), r.ModelReps, Grouped(r.ModelLanded).c_str());
  }
  return failed;
}

}  // namespace tamblin::bench
