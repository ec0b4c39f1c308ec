/*
 * Moves benchmark figures between processes as tab-separated text and turns them into printed
 * tables. WriteRun emits the settings and one line per workload; ReadRun parses that text back
 * into a StoreRun, so the two must agree on field order. The printers then look results up through
 * StoreRun::Find, where a null pointer means that the workload has no result and becomes a dash in
 * the tables. Ratios are taken against the engine, found by name in the main table, by first
 * position in the size table, and against the 200-page run in the page-buffer table.
 */
#include "bench/report.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace tamblin::bench {

namespace {

// What one operation means in each store, for the legend.
struct StoreMeaning {
  // Compared for equality with StoreRun::Name in PrintLegend, so a run named sqlite-fit does not
  // pick up the sqlite text.
  const char* Name;
  // Continuation lines start with ten spaces, the width of the "  %-7s " prefix PrintLegend puts
  // before the first line. Changing one needs the other changed too.
  const char* Text;
};

constexpr StoreMeaning Meanings[] = {
    {"engine",
     "insert = AddRecord (104-byte record: FreeLink + value) + AddKey (index 1, key length 16,\n"
     "          no duplicates); read = FindKeyAndRef (exact) + GetRecord; overwrite = that\n"
     "          lookup + PutRecord; delete = lookup + DeleteKey + DeleteRecord; scan = SearchKey\n"
     "          (empty key) then NextKey, GetRecord for each; write runs end with FlushFileblock\n"
     "          (which syncs); rebuild = RebuildFileblock of index 1, keys taken from the values"},
    {"cxx",
     "the engine through the C++ layer: insert = Add + Index(1).Add; read = Index(1).Find\n"
     "          (SearchKey) + Get (GetRecord and a copy of the caller's 100 bytes); overwrite =\n"
     "          Find + Put; delete = Find + Index(1).Delete + Delete; scan = a Cursor from\n"
     "          SeekFirst by Next, Get for each; rebuild = Rebuild with a key-builder lambda"},
    {"sqlite",
     "table kv(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID; one prepared statement run per\n"
     "          operation: INSERT / UPDATE v WHERE k=? / SELECT v WHERE k=? / DELETE WHERE k=?;\n"
     "          scan = SELECT k, v ORDER BY k stepped row by row; BEGIN/COMMIT every batch;\n"
     "          write runs end with an fsync of the database file; rebuild = CREATE INDEX on k"},
    {"lmdb",
     "unnamed database; insert = mdb_put NOOVERWRITE, overwrite = mdb_put, read = mdb_get,\n"
     "          delete = mdb_del, scan = cursor MDB_FIRST/MDB_NEXT; one transaction per batch;\n"
     "          write runs end with mdb_env_sync (forced)"},
    {"kyoto",
     "TreeDB; insert = add, overwrite = replace, read = get, delete = remove, scan = cursor\n"
     "          stepping a visitor; write runs end with synchronize(true) (one sync)"},
};

// Rounds a non-negative value to the nearest integer by adding a half before the cast truncates,
// then builds the text from the last digit backwards: 1234567.6 becomes 1,234,568.
std::string Grouped(double value) {
  auto n = static_cast<long long>(value + 0.5);
  std::string digits = std::to_string(n), out;
  int count = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    // The comma goes in just before a further digit is placed, so 1000 becomes 1,000 while 999
    // gets no leading comma.
    if (count > 0 && count % 3 == 0) out.insert(out.begin(), ',');
    out.insert(out.begin(), *it);
    ++count;
  }
  return out;
}

// Returns a string by value; callers may pass its c_str() straight to fprintf because the
// temporary lives until the end of that full statement.
std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The pointer refers into the caller's vector, which lets PrintMainTable recognise the engine's
// run by address. It is null when no run has that name.
const StoreRun* Engine(const std::vector<StoreRun>& runs) {
  for (const auto& r : runs)
    if (r.Name == "engine") return &r;
  return nullptr;
}

}  // namespace

// Returns the first match, as a pointer into Results that adding more results may invalidate.
const WorkloadResult* StoreRun::Find(Workload w) const {
  for (const auto& r : Results)
    if (r.Which == w) return &r;
  return nullptr;
}

// A failed child counts as one error on top of its failed operations, so a run that ended before
// reporting any result is still non-zero. With Failure set and two workloads with 2 and 3 errors,
// the sum is 6.
std::int64_t StoreRun::Errors() const {
  std::int64_t n = Failure.empty() ? 0 : 1;
  for (const auto& r : Results) n += r.Errors;
  return n;
}

void WriteRun(std::FILE* out, const std::string& settings, const std::string& durableSettings,
              const std::vector<WorkloadResult>& results) {
  std::fprintf(out, "settings\t%s\n", settings.c_str());
  // Without this line ReadRun leaves DurableSettings as it was, and PrintLegend omits the second
  // settings row when that is empty.
  if (!durableSettings.empty()) std::fprintf(out, "durable\t%s\n", durableSettings.c_str());
  for (const auto& r : results) {
    std::string why = r.FirstError;
    // A tab or newline inside the message would be taken by ReadRun as the end of a field or line,
    // so both become spaces in a copy.
    for (char& c : why)
      if (c == '\t' || c == '\n') c = ' ';
    // The last tab is written even when there is no error text, which keeps the line at the six
    // fields ReadRun requires. Nine decimals keep the seconds to the nanosecond.
    std::fprintf(out, "result\t%s\t%lld\t%.9f\t%lld\t%s\n", WorkloadName(r.Which),
                 static_cast<long long>(r.Ops), r.Seconds, static_cast<long long>(r.Errors),
                 why.c_str());
  }
}

// Appends to run.Results without clearing it and skips lines it does not recognise. Name, N,
// BufferPages, MaxRssKiB and Failure are not part of the text and stay untouched.
void ReadRun(const std::string& text, StoreRun& run) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::size_t at = 0;
    // Splits at each tab and keeps empty pieces, so a result line ending in a tab yields an empty
    // sixth field. At least one piece is always pushed, which makes f[0] valid even for an empty
    // line.
    for (;;) {
      std::size_t tab = line.find('\t', at);
      f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    if (f[0] == "settings" && f.size() >= 2) run.Settings = f[1];
    if (f[0] == "durable" && f.size() >= 2) run.DurableSettings = f[1];
    // A line cut short before its sixth field is dropped whole, so the indexes up to f[5] are in
    // range.
    if (f[0] == "result" && f.size() >= 6) {
      WorkloadResult r;
      // An unknown workload name skips this line alone; the lines after it are still read.
      if (!ParseWorkload(f[1], r.Which)) continue;
      r.Ops = std::atoll(f[2].c_str());
      r.Seconds = std::atof(f[3].c_str());
      r.Errors = std::atoll(f[4].c_str());
      r.FirstError = f[5];
      run.Results.push_back(r);
    }
  }
}

void PrintHeader(std::FILE* out, const RunConfig& config, const std::vector<Workload>& chosen,
                 int repeat) {
  std::fprintf(out,
               "fbbench: N = %s entries, %d-byte keys, %d-byte values; fillsync N = %s;\n"
               "         peers batch %lld operations per transaction outside fillsync;\n"
               "         page cache %s KiB for every store that has one; seed %llu\n",
               Grouped(static_cast<double>(config.N)).c_str(), KeyBytes, ValueBytes,
               Grouped(static_cast<double>(config.SyncN)).c_str(),
               static_cast<long long>(config.Batch),
               Grouped(static_cast<double>(config.CacheBytes / 1024)).c_str(),
               static_cast<unsigned long long>(config.Seed));
  if (repeat > 1)
    std::fprintf(out, "         %d rounds, each running every store once in a new child: median times\n",
                 repeat);
  std::fprintf(out, "workloads, run in this order on each store:\n");
  // The outer loop fixes the printed order to that of AllWorkloads, whatever order the workloads
  // were chosen in.
  for (Workload w : AllWorkloads)
    for (Workload c : chosen)
      if (c == w) std::fprintf(out, "  %-13s %s\n", WorkloadName(w), WorkloadMeaning(w));
  std::fprintf(out, "\n");
}

// The store's own figure for the row, or that of the row's stand-in (marked).
static const WorkloadResult* Cell(const StoreRun& run, Workload w, bool& standIn) {
  const WorkloadResult* x = run.Find(w);
  // StandIn gives back w itself when a workload has no substitute. The flag can be true although
  // the substitute has no result either, so callers must test the returned pointer as well.
  standIn = !x && StandIn(w) != w;
  return x ? x : standIn ? run.Find(StandIn(w)) : nullptr;
}

void PrintMainTable(std::FILE* out, const std::vector<StoreRun>& runs, long harnessRssKiB) {
  const StoreRun* engine = Engine(runs);
  std::fprintf(out, "%-13s", "ops/s");
  for (const auto& r : runs) std::fprintf(out, " %12s", r.Name.c_str());
  // Ratio columns appear for the peers alone, and not at all when there is no engine run to divide
  // by.
  for (const auto& r : runs)
    if (&r != engine && engine) std::fprintf(out, " %13s", ("/" + r.Name).c_str());
  std::fprintf(out, "\n");
  bool anyStandIn = false;
  for (Workload w : AllWorkloads) {
    bool any = false;
    for (const auto& r : runs) any = any || r.Find(w);
    if (!any) continue;
    std::fprintf(out, "%-13s", WorkloadName(w));
    for (const auto& r : runs) {
      bool standIn = false;
      const WorkloadResult* x = Cell(r, w, standIn);
      anyStandIn = anyStandIn || (x && standIn);
      std::string cell =
          x ? Grouped(x->OpsPerSecond()) + (x->Errors ? "*" : "") + (standIn ? "^" : "") : "-";
      std::fprintf(out, " %12s", cell.c_str());
    }
    bool engineStandIn = false;
    const WorkloadResult* e = engine ? Cell(*engine, w, engineStandIn) : nullptr;
    for (const auto& r : runs) {
      if (&r == engine || !engine) continue;
      bool standIn = false;
      const WorkloadResult* x = Cell(r, w, standIn);
      bool both = e && x && x->OpsPerSecond() > 0 && !(standIn && engineStandIn);
      // Rates are compared, so the engine is on top: 300,000 against 120,000 ops/s prints 2.50x.
      std::fprintf(out, " %13s",
                   both ? (Fixed(e->OpsPerSecond() / x->OpsPerSecond(), 2) + "x").c_str() : "-");
    }
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "%-13s", "peak RSS MiB");
  for (const auto& r : runs) std::fprintf(out, " %12s", Fixed(r.MaxRssKiB / 1024.0, 1).c_str());
  std::fprintf(out, "\n");
  bool failures = false;
  for (const auto& r : runs) failures = failures || r.Errors() > 0;
  if (failures) std::fprintf(out, "* = some operations failed (listed at the end).\n");
  if (anyStandIn)
    std::fprintf(out,
                 "^ = the store's figure of the stand-in workload: rebuild for vacuum and\n"
                 "    rebuild-bulk, fillsync for fillsync-x.\n");
  std::fprintf(out,
               "/store: the engine's ops/s divided by that store's (above 1.00x the engine is\n"
               "faster). peak RSS: ru_maxrss of the forked child that ran all workloads of that\n"
               "store, mapped file pages included; the harness alone (key orders, no store)\n"
               "peaks at %.1f MiB.\n\n",
               harnessRssKiB / 1024.0);
}

void PrintBudget(std::FILE* out, const RunConfig& config) {
  double buffer = static_cast<double>(config.CacheBytes) / (1 << 20);
  // The 4 bytes are the record's FreeLink, giving 104 bytes per entry. Converting N to double
  // first makes the product floating-point; one million entries give 104,000,000 bytes, printed as
  // 99 MiB.
  double mapped = static_cast<double>(config.N) * (4 + ValueBytes) / (1 << 20);
  std::fprintf(out,
               "memory budgets: the engine holds its index in a page buffer of %s MiB and reads\n"
               "its records through a mapping of the data file, %s MiB at N (104-byte records),\n"
               "so it works in %s MiB; sqlite and sqlite-mmap cache %s MiB of pages (sqlite-mmap\n"
               "maps the whole file besides), sqlite-fit caches the engine's whole %s MiB.\n\n",
               Fixed(buffer, 0).c_str(), Fixed(mapped, 0).c_str(), Fixed(buffer + mapped, 0).c_str(),
               Fixed(buffer, 0).c_str(), Fixed(buffer + mapped, 0).c_str());
}

void PrintSizeTable(std::FILE* out, const std::vector<StoreRun>& runs,
                    const std::vector<std::int64_t>& sizes) {
  constexpr Workload Rows[] = {Workload::FillRandom, Workload::ReadRandom, Workload::ReadSeq};
  // Distinct store names in order of first appearance, since each store occurs once per N. The
  // first becomes the divisor of the ratios, so the engine's runs must come first.
  std::vector<std::string> names;
  for (const auto& r : runs)
    if (std::find(names.begin(), names.end(), r.Name) == names.end()) names.push_back(r.Name);
  std::fprintf(out,
               "scaling with N: microseconds per operation (readseq: per entry), a new store per\n"
               "N; the ratio is the peer's time over the engine's (above 1.00x the engine is\n"
               "faster); browse: see the browser table, which runs at the same N\n");
  std::fprintf(out, "%12s %13s", "workload", "N");
  for (const auto& n : names) std::fprintf(out, " %12s", n.c_str());
  for (std::size_t i = 1; i < names.size(); ++i)
    std::fprintf(out, " %13s", ("/" + names[i]).c_str());
  std::fprintf(out, "\n");
  for (Workload w : Rows) {
    for (std::int64_t n : sizes) {
      std::vector<const WorkloadResult*> cells;
      for (const auto& name : names) {
        const WorkloadResult* x = nullptr;
        // The search does not stop at a match, so if two runs share name and N, the later one
        // supplies the cell.
        for (const auto& r : runs)
          if (r.Name == name && r.N == n) x = r.Find(w);
        // Missing results are stored as null to keep cells in step with names, and so with the
        // column headings.
        cells.push_back(x);
      }
      std::fprintf(out, "%12s %13s", WorkloadName(w), Grouped(static_cast<double>(n)).c_str());
      for (const auto* x : cells)
        std::fprintf(out, " %12s",
                     x ? (Fixed(x->MicrosPerOp(), 3) + (x->Errors ? "*" : "")).c_str() : "-");
      // Times are compared here, so the peer is on top, the reverse of the main table: 5 us
      // against the engine's 2 us prints 2.50x, and above one still favours the engine.
      for (std::size_t i = 1; i < cells.size(); ++i) {
        bool both = cells[0] && cells[i] && cells[0]->MicrosPerOp() > 0;
        std::fprintf(out, " %13s",
                     both ? (Fixed(cells[i]->MicrosPerOp() / cells[0]->MicrosPerOp(), 2) + "x").c_str()
                          : "-");
      }
      std::fprintf(out, "\n");
    }
  }
  std::fprintf(out, "\n");
}

void PrintLegend(std::FILE* out, const std::vector<StoreRun>& runs) {
  std::fprintf(out, "stores (settings outside fillsync | in fillsync):\n");
  for (const auto& r : runs) {
    std::fprintf(out, "  %-7s %s\n", r.Name.c_str(), r.Settings.c_str());
    // The empty name is padded to the same width, which lines the fillsync settings up under the
    // ordinary ones.
    if (!r.DurableSettings.empty()) std::fprintf(out, "  %-7s %s\n", "", r.DurableSettings.c_str());
    for (const auto& m : Meanings)
      if (r.Name == m.Name) std::fprintf(out, "  %-7s %s\n", "", m.Text);
  }
  std::fprintf(out, "\n");
}

void PrintScalingTable(std::FILE* out, const std::vector<StoreRun>& runs, std::int64_t n) {
  const StoreRun* base = nullptr;
  // The run with 200 pages is the baseline of both ratio columns; without one they show dashes.
  for (const auto& r : runs)
    if (r.BufferPages == 200) base = &r;
  std::fprintf(out,
               "page-buffer scaling: engine outside save mode, N = %s, a new Fileblock per size;\n"
               "microseconds per operation\n",
               Grouped(static_cast<double>(n)).c_str());
  std::fprintf(out, "%8s %12s %14s %14s %13s %10s %10s\n", "pages", "buffer KiB",
               "fillrandom us", "readrandom us", "peak RSS MiB", "fill/200", "read/200");
  for (const auto& r : runs) {
    const WorkloadResult* f = r.Find(Workload::FillRandom);
    const WorkloadResult* rd = r.Find(Workload::ReadRandom);
    const WorkloadResult* bf = base ? base->Find(Workload::FillRandom) : nullptr;
    const WorkloadResult* br = base ? base->Find(Workload::ReadRandom) : nullptr;
    // Gives a dash if either result is missing or the baseline time is zero. Otherwise 3 us
    // against 2 us gives 1.50x, meaning slower than with 200 pages, and the baseline's own row
    // shows 1.00x.
    auto ratio = [](const WorkloadResult* a, const WorkloadResult* b) {
      return a && b && b->MicrosPerOp() > 0 ? Fixed(a->MicrosPerOp() / b->MicrosPerOp(), 2) + "x"
                                            : std::string("-");
    };
    // The buffer's size is in the settings line ("... N pages (K KiB)").
    std::string kib = "-";
    // Takes the text between the parenthesis and the next space: from "200 pages (800 KiB)" it
    // cuts "800". Settings without a parenthesis leave the dash, so rewording that line affects
    // this column.
    auto open = r.Settings.find('(');
    if (open != std::string::npos) kib = r.Settings.substr(open + 1, r.Settings.find(' ', open) - open - 1);
    std::fprintf(out, "%8d %12s %14s %14s %13s %10s %10s\n", r.BufferPages, kib.c_str(),
                 f ? Fixed(f->MicrosPerOp(), 2).c_str() : "-",
                 rd ? Fixed(rd->MicrosPerOp(), 2).c_str() : "-",
                 Fixed(r.MaxRssKiB / 1024.0, 1).c_str(), ratio(f, bf).c_str(),
                 ratio(rd, br).c_str());
  }
  std::fprintf(out, "\n");
}

bool PrintErrors(std::FILE* out, const std::vector<StoreRun>& runs) {
  bool any = false;
  for (const auto& r : runs) {
    // The page count tells apart scaling runs that share one store name, as in "engine (200
    // pages)"; it is left out when zero.
    std::string label = r.Name + (r.BufferPages ? " (" + std::to_string(r.BufferPages) + " pages)" : "");
    if (!r.Failure.empty()) {
      std::fprintf(out, "ERROR %s: %s\n", label.c_str(), r.Failure.c_str());
      any = true;
    }
    // Runs even after a Failure was printed, so errors in the workloads that did report are listed
    // too.
    for (const auto& w : r.Results)
      if (w.Errors > 0) {
        std::fprintf(out, "ERROR %s %s: %lld failed operations; first: %s\n", label.c_str(),
                     WorkloadName(w.Which), static_cast<long long>(w.Errors), w.FirstError.c_str());
        any = true;
      }
  }
  return any;
}

}  // namespace tamblin::bench
