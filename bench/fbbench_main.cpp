// fbbench: the engine beside SQLite, LMDB and Kyoto Cabinet on the same workloads, each
// store in its own forked child (for its peak memory), one after the other; then the
// engine alone with page buffers of several sizes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/browse_workload.h"
#include "bench/child_process.h"
#include "bench/report.h"
#include "bench/store.h"
#include "bench/system_calls.h"
#include "bench/workloads.h"

namespace tb = tamblin::bench;

namespace {

// The command line's choices, with their defaults. An empty list switches its part off: the
// functions below build one job per entry, so no entries means no runs and no table.
struct Flags {
  tb::RunConfig Config;
  std::vector<std::string> Stores = {"engine", "cxx",  "sqlite", "sqlite-mmap",
                                     "sqlite-fit", "lmdb", "kyoto"};
  std::vector<tb::Workload> Workloads{std::begin(tb::AllWorkloads), std::end(tb::AllWorkloads)};
  std::vector<std::int32_t> ScalePages = {8, 200, 20000, 65535};
  // RunScaling takes any value below 1 as N, not just -1.
  std::int64_t ScaleN = -1;  // -1: N
  // The table of cost against N: its sizes and stores (the first is the engine).
  std::vector<std::int64_t> Sizes = {100000, 1000000};
  std::vector<std::string> SizeStores = {"engine", "sqlite-mmap", "lmdb"};
  int Repeat = 1;            // runs per store; the median time of each workload is shown
  std::string TempBase = "/tmp";
  bool Keep = false;
  tb::BrowseConfig Browse;  // the browser workload's sizes; none with --no-browse
  bool BrowseOnly = false;
};

void Usage() {
  std::fprintf(stderr,
               "usage: fbbench [--n N] [--sync-n N] [--cache-mib B] [--batch N] [--seed S]\n"
               "               [--stores engine,cxx,sqlite,sqlite-mmap,sqlite-fit,lmdb,kyoto]\n"
               "               [--workloads a,b,...]\n"
               "               [--scale-pages 8,200,20000,65535 | --no-scale] [--scale-n N]\n"
               "               [--sizes 100000,1000000 | --sizes-big | --no-sizes]\n"
               "               [--size-stores engine,sqlite-mmap,lmdb]\n"
               "               [--repeat R] [--tmp DIR] [--keep]\n"
               "               [--browse-n 1000,100000,1000000] [--browse-big] [--no-browse]\n"
               "               [--browse-only]\n"
               "workloads: fillseq readseq-seq fillseq-b1 fillrandom overwrite readrandom readseq\n"
               "           rebuild rebuild-bulk vacuum deleterandom fillsync fillsync-x fillsync-b\n");
}

// Splits at commas and drops empty items, so "a,,b," gives a and b, and an empty text gives an
// empty list. The loop ends because a missing comma counts as one at the end of the text, which
// moves `at` past it.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    if (comma > at) items.push_back(text.substr(at, comma - at));
    at = comma + 1;
  }
  return items;
}

// Applies the flags from left to right, so order counts: "--browse-n 1000 --browse-big" gives 1000
// and 10000000, while the reverse order gives 1000 alone. Returns false for an unknown flag, a
// missing value, an unknown workload or a number out of range, and main then prints the usage.
bool ParseFlags(int argc, char** argv, Flags& flags) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, so that the loop does not read it as a flag.
    // The argument is taken as it stands: "--tmp --keep" names a directory called --keep.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      Usage();
      std::exit(0);
    } else if (a == "--keep") {
      flags.Keep = true;
    } else if (a == "--no-scale") {
      flags.ScalePages.clear();
    } else if (a == "--no-sizes") {
      flags.Sizes.clear();
    } else if (a == "--sizes-big") {
      flags.Sizes.push_back(10000000);
    } else if (a == "--no-browse") {
      flags.Browse.Sizes.clear();
    } else if (a == "--browse-big") {
      flags.Browse.Sizes.push_back(10000000);
    } else if (a == "--browse-only") {
      flags.BrowseOnly = true;
    } else if (a == "--browse-n") {
      if (!value(v)) return false;
      flags.Browse.Sizes.clear();
      for (const auto& n : SplitList(v)) flags.Browse.Sizes.push_back(std::atoll(n.c_str()));
    } else if (!value(v)) {
      return false;
    } else if (a == "--n") {
      flags.Config.N = std::atoll(v.c_str());
    } else if (a == "--sync-n") {
      flags.Config.SyncN = std::atoll(v.c_str());
    } else if (a == "--scale-n") {
      flags.ScaleN = std::atoll(v.c_str());
    } else if (a == "--cache-mib") {
      // Shifting by 20 turns MiB into bytes: 64 becomes 67108864.
      flags.Config.CacheBytes = static_cast<std::size_t>(std::atoll(v.c_str())) << 20;
    } else if (a == "--repeat") {
      flags.Repeat = std::atoi(v.c_str());
    } else if (a == "--batch") {
      flags.Config.Batch = std::atoll(v.c_str());
    } else if (a == "--seed") {
      flags.Config.Seed = std::strtoull(v.c_str(), nullptr, 10);
    } else if (a == "--tmp") {
      flags.TempBase = v;
    } else if (a == "--stores") {
      flags.Stores = SplitList(v);
    } else if (a == "--workloads") {
      flags.Workloads.clear();
      for (const auto& name : SplitList(v)) {
        tb::Workload w;
        // A wrong workload name stops the program here, whereas a wrong store name is only noticed
        // by MakeStore in the child.
        if (!tb::ParseWorkload(name, w)) return false;
        flags.Workloads.push_back(w);
      }
    } else if (a == "--sizes") {
      flags.Sizes.clear();
      for (const auto& n : SplitList(v)) flags.Sizes.push_back(std::atoll(n.c_str()));
    } else if (a == "--size-stores") {
      flags.SizeStores = SplitList(v);
    } else if (a == "--scale-pages") {
      flags.ScalePages.clear();
      for (const auto& p : SplitList(v)) flags.ScalePages.push_back(std::atoi(p.c_str()));
    } else {
      return false;
    }
  }
  const auto& c = flags.Config;
  // atoll gives 0 for text that is not a number, so such an entry is refused here too. An empty
  // list passes.
  for (std::int64_t n : flags.Browse.Sizes)
    if (n < 1 || n > 100000000) return false;
  for (std::int64_t n : flags.Sizes)
    if (n < 1 || n > 100000000) return false;
  // The durable runs may have up to 100 times N entries: with N = 1000, SyncN may reach 100000.
  // Repeat is at least 1 because Merge needs at least one run to start from.
  return c.N > 0 && c.N <= 100000000 && c.SyncN > 0 && c.SyncN <= c.N * 100 && c.Batch > 0 &&
         flags.Repeat >= 1 && flags.Repeat <= 99;
}

// Turns a store name from the command line into a store, or null when the name is unknown.
std::unique_ptr<tb::Store> MakeStore(const std::string& name) {
  if (name == "engine") return tb::MakeEngineStore();
  if (name == "cxx") return tb::MakeCxxStore();
  if (name == "sqlite") return tb::MakeSqliteStore(tb::SqliteVariant::Plain);
  if (name == "sqlite-mmap") return tb::MakeSqliteStore(tb::SqliteVariant::Mmap);
  if (name == "sqlite-fit") return tb::MakeSqliteStore(tb::SqliteVariant::Fit);
  if (name == "sqlite-vac") return tb::MakeSqliteStore(tb::SqliteVariant::Vacuum);
  if (name == "lmdb") return tb::MakeLmdbStore();
  if (name == "kyoto") return tb::MakeKyotoStore();
  return nullptr;
}

// Runs the chosen workloads against one store in a new child and gathers the outcome.
tb::StoreRun RunStoreOnce(const std::string& name, const tb::RunConfig& config,
                      const std::vector<tb::Workload>& workloads) {
  tb::StoreRun run;
  run.Name = name;
  run.BufferPages = config.BufferPages;
  run.N = config.N;
  // This clock covers the fork and the building of the suite as well, and serves only the progress
  // line on stderr.
  auto start = std::chrono::steady_clock::now();
  // Suite and store are both created inside the child, so its peak memory includes the suite's
  // own; main measures that share separately with a child that builds only a suite.
  tb::ChildOutcome child = tb::RunInChild([&](std::FILE* out) {
    tb::WorkloadSuite suite(config);
    auto store = MakeStore(name);
    if (!store) {
      std::fprintf(stderr, "fbbench: unknown store %s\n", name.c_str());
      // The parent sees this as the failure "exit status 2".
      return 2;
    }
    std::string settings, durable;
    auto results = suite.Run(store.get(), workloads, settings, durable);
    // The store is closed before anything is written, so if closing it kills the child, no results
    // arrive.
    store.reset();
    tb::WriteRun(out, settings, durable, results);
    return 0;
  });
  // The results come back as text because the child's memory is gone once it exits. Whatever
  // arrived is parsed even when the child failed, and the failure is recorded beside it.
  tb::ReadRun(child.Output, run);
  run.MaxRssKiB = child.MaxRssKiB;
  if (!child.Succeeded) run.Failure = child.Why;
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "fbbench: %s%s done in %.1f s\n", name.c_str(),
               config.BufferPages ? (" with " + std::to_string(config.BufferPages) + " pages").c_str()
                                  : "",
               seconds);
  return run;
}

// One store's runs merged: the median time of each workload, the largest peak memory and
// every failure.
tb::StoreRun Merge(const std::vector<tb::StoreRun>& tries) {
  // The first run decides which workloads appear in the merged one; the other runs only add
  // samples to them. `tries` must not be empty.
  tb::StoreRun run = tries.front();
  for (auto& result : run.Results) {
    std::vector<tb::WorkloadResult> samples;
    for (const auto& t : tries)
      if (const tb::WorkloadResult* r = t.Find(result.Which)) samples.push_back(*r);
    std::sort(samples.begin(), samples.end(),
              [](const auto& a, const auto& b) { return a.Seconds < b.Seconds; });
    std::int64_t errors = 0;
    std::string firstError;
    for (const auto& r : samples) {
      errors += r.Errors;
      if (firstError.empty()) firstError = r.FirstError;
    }
    // Takes over the whole result of one run, so its other figures belong to the time shown. Of
    // three runs this is index 1, the middle one; of four it is index 2, the slower of the middle
    // two. The error count and first error are gathered beforehand and put back, as this
    // assignment replaces them.
    result = samples[samples.size() / 2];
    result.Errors = errors;
    result.FirstError = firstError;
  }
  for (const auto& t : tries) {
    run.MaxRssKiB = std::max(run.MaxRssKiB, t.MaxRssKiB);
    // Keeps the earliest failure in run order; later ones do not replace it.
    if (run.Failure.empty()) run.Failure = t.Failure;
  }
  return run;
}

struct Job {
  std::string Store;
  tb::RunConfig Config;
  std::vector<tb::Workload> Workloads;
};

// Runs every job `repeat` times in rounds (each job once per round, in order), so that a
// machine whose speed drifts, above all its disk, treats the stores alike.
std::vector<tb::StoreRun> RunJobs(const std::vector<Job>& jobs, int repeat) {
  // Indexed like `jobs`, so the merged runs come back one per job in the same order; MergeColumns
  // depends on that to match them with `column`.
  std::vector<std::vector<tb::StoreRun>> tries(jobs.size());
  for (int round = 0; round < repeat; ++round) {
    // Two jobs A and B with repeat 2 run as A B A B, not A A B B.
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      tries[j].push_back(RunStoreOnce(jobs[j].Store, jobs[j].Config, jobs[j].Workloads));
      std::error_code ec;
      std::filesystem::remove_all(jobs[j].Config.Dir, ec);  // free the disk for the next one
    }
  }
  std::vector<tb::StoreRun> runs;
  for (const auto& t : tries) runs.push_back(Merge(t));
  return runs;
}

// Per store: one job for the ordinary workloads, then one fresh child per durable workload;
// `column` gets the store each job belongs to.
std::vector<Job> StoreJobs(const Flags& flags, const std::string& root, std::vector<std::size_t>& column) {
  // Grows `jobs` and `column` in step, so that column[j] is the index in flags.Stores of the store
  // of jobs[j]. Two stores with one ordinary and one shared durable workload each give the columns
  // 0, 0, 1, 1. The caller passes `column` empty.
  std::vector<Job> jobs;
  for (std::size_t s = 0; s < flags.Stores.size(); ++s) {
    const std::string& name = flags.Stores[s];
    Job job{name, flags.Config, {}};
    job.Config.Dir = root + "/" + name;
    for (tb::Workload w : flags.Workloads)
      if (!tb::IsDurable(w)) job.Workloads.push_back(w);
    if (!job.Workloads.empty()) {
      jobs.push_back(job);
      column.push_back(s);
    }
    // The tuned SQLite variants differ from SQLite outside the durable runs only.
    bool variant = name.rfind("sqlite-", 0) == 0;
    // A prefix test: "sqlite-mmap" matches, plain "sqlite" does not. A variant asked for durable
    // workloads only gets no job, and so no column in the table.
    for (tb::Workload w : flags.Workloads) {
      if (!tb::IsDurable(w) || variant) continue;
      if (w == tb::Workload::FillSyncX && name != "sqlite") continue;  // the others: fillsync
      Job durable{name, flags.Config, {w}};
      durable.Config.Dir = root + "/" + name + "-" + tb::WorkloadName(w);
      jobs.push_back(durable);
      column.push_back(s);
    }
  }
  return jobs;
}

// The runs of one store's jobs merged into one column (its peak memory is that of the
// ordinary job).
std::vector<tb::StoreRun> MergeColumns(const std::vector<tb::StoreRun>& jobRuns, const std::vector<std::size_t>& column,
                                       std::size_t stores) {
  // The first job of a store becomes its column and later ones are added to it. StoreJobs puts the
  // ordinary job first, so its settings and peak memory stand, and later jobs only fill in what is
  // blank.
  std::vector<tb::StoreRun> runs;
  std::vector<bool> started(stores, false);
  // Maps a store's index to its place in `runs`. The two differ when an earlier store had no job:
  // if store 0 has none, store 1 lands at place 0.
  std::vector<std::size_t> at(stores, 0);
  for (std::size_t j = 0; j < jobRuns.size(); ++j) {
    std::size_t s = column[j];
    if (!started[s]) {
      started[s] = true;
      at[s] = runs.size();
      runs.push_back(jobRuns[j]);
      continue;
    }
    // The reference stays valid because nothing is appended to `runs` while it is in use.
    tb::StoreRun& into = runs[at[s]];
    for (const auto& r : jobRuns[j].Results) into.Results.push_back(r);
    if (into.DurableSettings.empty()) into.DurableSettings = jobRuns[j].DurableSettings;
    else if (!jobRuns[j].DurableSettings.empty())
      into.DurableSettings += "\n          " + jobRuns[j].DurableSettings;
    if (into.Settings.empty()) into.Settings = jobRuns[j].Settings;
    if (into.MaxRssKiB == 0) into.MaxRssKiB = jobRuns[j].MaxRssKiB;
    if (into.Failure.empty()) into.Failure = jobRuns[j].Failure;
  }
  return runs;
}

// The engine alone with page buffers of several sizes.
std::vector<tb::StoreRun> RunScaling(const Flags& flags, const std::string& root) {
  std::vector<Job> jobs;
  for (std::int32_t pages : flags.ScalePages) {
    // These two workloads run whatever --workloads says: the fill makes the entries that the
    // random reads look up.
    Job job{"engine", flags.Config, {tb::Workload::FillRandom, tb::Workload::ReadRandom}};
    if (flags.ScaleN > 0) job.Config.N = flags.ScaleN;
    job.Config.BufferPages = pages;
    job.Config.Dir = root + "/engine-" + std::to_string(pages);
    jobs.push_back(job);
  }
  std::vector<tb::StoreRun> scaling = RunJobs(jobs, flags.Repeat);
  if (!scaling.empty())
    tb::PrintScalingTable(stdout, scaling, flags.ScaleN > 0 ? flags.ScaleN : flags.Config.N);
  return scaling;
}

// The cost against N for the size stores.
std::vector<tb::StoreRun> RunSizes(const Flags& flags, const std::string& root) {
  // All stores run at one size before the next size starts. The defaults make six jobs: engine,
  // sqlite-mmap and lmdb at 100000, then the same three at 1000000.
  std::vector<Job> jobs;
  for (std::int64_t n : flags.Sizes)
    for (const std::string& name : flags.SizeStores) {
      Job job{name, flags.Config,
              {tb::Workload::FillRandom, tb::Workload::ReadRandom, tb::Workload::ReadSeq}};
      job.Config.N = n;
      job.Config.Dir = root + "/" + name + "-n" + std::to_string(n);
      jobs.push_back(job);
    }
  std::vector<tb::StoreRun> sized = RunJobs(jobs, flags.Repeat);
  if (!sized.empty()) tb::PrintSizeTable(stdout, sized, flags.Sizes);
  return sized;
}

// The browser workload, in a child of its own like every store; false when it failed.
bool RunBrowse(const Flags& flags, const std::string& root) {
  std::fflush(stdout);
  tb::BrowseConfig browse = flags.Browse;
  // Replaces the browser workload's own default, so that --cache-mib governs this part too.
  browse.CacheBytes = flags.Config.CacheBytes;
  browse.Dir = root + "/browse";
  std::filesystem::create_directories(browse.Dir);
  // RunBrowseWorkload needs a process that has not started the engine, which a fresh child
  // provides. PrintBrowseTable returns true on failure, hence the exit status 1 that makes
  // Succeeded false.
  tb::ChildOutcome child = tb::RunInChild([&](std::FILE* out) {
    return tb::PrintBrowseTable(out, tb::RunBrowseWorkload(browse)) ? 1 : 0;
  });
  // Printed even after a failure, since the table holds the error line of each size that went
  // wrong.
  std::fputs(child.Output.c_str(), stdout);
  if (child.Succeeded) return true;
  std::printf("ERROR browse: %s\n", child.Why.c_str());
  return false;
}

}  // namespace

// Parses the flags, makes the scratch directory, then runs the stores, the scaling, the sizes and
// the browser workload in turn. Exits with 2 when it cannot start, 1 when any part reported an
// error and 0 otherwise.
int main(int argc, char** argv) {
  Flags flags;
  if (!ParseFlags(argc, argv, flags)) {
    Usage();
    return 2;
  }
  const std::string root = tb::MakeScratchDirectory(flags.TempBase + "/fbbench.XXXXXX");
  if (root.empty()) {
    std::perror("fbbench: mkdtemp");
    return 2;
  }

  // With these lists empty the steps below create no jobs and print no tables, which leaves the
  // browser workload.
  if (flags.BrowseOnly) {
    flags.Stores.clear();
    flags.ScalePages.clear();
    flags.Sizes.clear();
  } else {
    tb::PrintHeader(stdout, flags.Config, flags.Workloads, flags.Repeat);
  }

  // The harness's own memory: the key orders every child builds, and no store.
  tb::ChildOutcome harness = tb::RunInChild([&](std::FILE*) {
    tb::WorkloadSuite suite(flags.Config);
    return 0;
  });

  std::vector<std::size_t> column;
  std::vector<Job> storeJobs = StoreJobs(flags, root, column);
  // Runs every store job here; `column` has to be filled by StoreJobs first.
  std::vector<tb::StoreRun> runs = MergeColumns(RunJobs(storeJobs, flags.Repeat), column, flags.Stores.size());
  if (!runs.empty()) {
    tb::PrintMainTable(stdout, runs, harness.MaxRssKiB);
    tb::PrintBudget(stdout, flags.Config);
    tb::PrintLegend(stdout, runs);
  }
  std::vector<tb::StoreRun> scaling = RunScaling(flags, root);
  std::vector<tb::StoreRun> sized = RunSizes(flags, root);

  bool failed = tb::PrintErrors(stdout, runs);
  // PrintErrors stands to the left of || so that it is called, and prints its errors, even when an
  // earlier part has already failed.
  failed = tb::PrintErrors(stdout, scaling) || failed;
  failed = tb::PrintErrors(stdout, sized) || failed;
  if (!flags.Browse.Sizes.empty() && !RunBrowse(flags, root)) failed = true;
  std::fflush(stdout);
  if (!flags.Keep) {
    std::error_code ec;
    // With an error code given, a failed removal does not throw and leaves the exit status as it
    // is.
    std::filesystem::remove_all(root, ec);
  } else {
    std::fprintf(stderr, "fbbench: files kept in %s\n", root.c_str());
  }
  return failed ? 1 : 0;
}
