// The scripted workload of the fault sweeps: a Fileblock of two indexes built, shrunk and
// grown again by single record and key operations, so that the script reaches the creation of
// a root, page splits, row growth, merges, root removal, the reuse of free records and pages
// and the deletion of records in the middle and in the last slot. The files are saved before the first step of each such kind, so that a sweep can
// start that step again and again from the same files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/byte_order.h"
#include "engine/fileblock.h"
#include "engine/records.h"
#include "platform/fault_files.h"
#include "support/test_support.h"

namespace tamblin::test::sweep {

namespace fs = std::filesystem;

constexpr std::int32_t Len = 24;
constexpr const char* Name = "SWEEP";
constexpr int SweepPages = 8;  // the smallest page buffer: operations keep reading and writing pages

using Bytes = std::vector<std::uint8_t>;

inline std::vector<KeyDescription> Keys() {
  std::vector<KeyDescription> keys(MaxIndexes);
  keys[0] = {6, false};
  keys[1] = {2, true};
  return keys;
}

inline std::string Key1(int item) {
  char text[16];
  std::snprintf(text, sizeof text, "k%05d", item);
  return text;
}
inline std::string Key2(int item) { return {'g', static_cast<char>('a' + item % 5)}; }

// Record of an item: FreeLink 0, its two keys, a version letter, and the fields of a
// variable-length record's section (14 data bytes; item 1 goes on in slot 2).
inline Bytes RecordOf(int item, char version = 'a') {
  Bytes r(Len, 0);
  std::string text = Key1(item) + Key2(item) + version + "r";
  for (std::size_t i = 0; i < text.size(); ++i) r[4 + i] = static_cast<std::uint8_t>(text[i]);
  Put16(&r[Len - 6], 14);
  Put32(&r[Len - 4], item == 1 ? 2 : 0);
  return r;
}

// The keys a rebuild derives from a record.
inline KeyString BuildKey(void* record, KeyNumber k) {
  const auto* r = static_cast<const std::uint8_t*>(record);
  KeyString key;
  if (k == 1) key.Assign(r + 4, 6);
  else key.Assign(r + 10, 2);
  return key;
}

enum class Op { AddRecord, AddKey, DeleteKey, DeleteRecord };

struct Step {
  Op Kind = Op::AddRecord;
  int Item = 0;
  KeyNumber Key = 0;
  RecordRef Ref = 0;  // the item's record, known once the script has run
};

inline KeyString StepKey(const Step& s) { return KeyString(s.Key == 1 ? Key1(s.Item) : Key2(s.Item)); }

// Runs one step; answers the record an AddRecord handed out (0 for the other steps).
inline RecordRef RunStep(Fileblock fb, const Step& s) {
  RecordRef ref = 0;
  switch (s.Kind) {
    case Op::AddRecord: {
      Bytes r = RecordOf(s.Item);
      AddRecord(fb, ref, r.data());
      break;
    }
    case Op::AddKey: AddKey(fb, s.Key, s.Ref, StepKey(s)); break;
    case Op::DeleteKey: DeleteKey(fb, s.Key, s.Ref, StepKey(s)); break;
    case Op::DeleteRecord: DeleteRecord(fb, s.Ref); break;
  }
  return ref;
}

inline std::string Describe(const Step& s) {
  static const char* const names[] = {"AddRecord", "AddKey", "DeleteKey", "DeleteRecord"};
  std::string d = names[static_cast<int>(s.Kind)];
  if (s.Key) d += " " + std::to_string(s.Key);
  return d + " of item " + std::to_string(s.Item);
}

// The files of a closed Fileblock.
struct Files {
  std::map<std::string, Bytes> Contents;
};

inline Files SaveFiles(const std::string& name) {
  Files f;
  for (const char* ext : {".DAT", ".IX", ".DIA"})
    if (fs::exists(name + ext)) f.Contents[name + ext] = ReadBytes(name + ext);
  return f;
}

// Puts the files back and removes every other file a Fileblock of that name may have.
inline void RestoreFiles(const std::string& name, const Files& f) {
  for (const char* ext : {".DAT", ".IX", ".DIA", ".RDO", ".SAV", ".MSG"}) fs::remove(name + ext);
  for (const auto& [file, bytes] : f.Contents) WriteBytes(file, bytes);
}

// What callers can see of a Fileblock: its records, counters and every index in key order.
struct State {
  std::int32_t SlotCount = 0, FreeCount = 0, FreeHead = 0;
  std::map<RecordRef, Bytes> Records;
  std::vector<std::vector<std::pair<std::string, RecordRef>>> Indexes;
  std::vector<std::int32_t> KeyCounts;
  bool operator==(const State&) const = default;
};

inline State Capture(Fileblock fb) {
  State s;
  const SectionDescriptor& d = fb->Section(0);
  s.SlotCount = d.SlotCount;
  s.FreeCount = d.FreeCount;
  s.FreeHead = d.FreeHead;
  for (RecordRef r = 1; r <= d.SlotCount; ++r) {
    Bytes bytes(Len);
    GetRecord(fb, r, bytes.data());
    EXPECT_TRUE(EngineOk) << "record " << r << ": " << EngineError;
    if (LE32(bytes, 0) == 0) s.Records[r] = bytes;
  }
  for (KeyNumber k = 1; k <= fb->IndexCount; ++k) {
    s.KeyCounts.push_back(UsedKeys(fb, k));
    std::vector<std::pair<std::string, RecordRef>> entries;
    KeyString key;
    RecordRef ref = 0;
    for (;;) {
      NextKey(fb, k, ref, key);
      if (!EngineOk) break;
      entries.emplace_back(key.Str(), ref);
    }
    EXPECT_EQ(EngineError, 10250) << "walk of index " << k;
    s.Indexes.push_back(std::move(entries));
  }
  return s;
}

inline std::set<Bytes> Contents(const State& s) {
  std::set<Bytes> out;
  for (const auto& [ref, bytes] : s.Records) out.insert(bytes);
  return out;
}

// The script, run once: the steps worth sweeping and the files before each of them.
struct Workload {
  std::vector<Step> Script;
  struct Point {
    std::size_t StepIndex = 0;
    std::string Feature;
    Files Before;
  };
  std::vector<Point> Points;
  Files Final;  // after the whole script
};

inline std::vector<Step> MakeScript() {
  std::vector<Step> script;
  auto add = [&](int from, int to) {
    for (int i = from; i <= to; ++i) {
      script.push_back({Op::AddRecord, i, 0, 0});
      script.push_back({Op::AddKey, i, 1, 0});
      script.push_back({Op::AddKey, i, 2, 0});
    }
  };
  add(1, 130);
  for (int i = 11; i <= 60; ++i) {
    script.push_back({Op::DeleteKey, i, 1, 0});
    script.push_back({Op::DeleteKey, i, 2, 0});
    script.push_back({Op::DeleteRecord, i, 0, 0});
  }
  add(131, 200);
  // Index 2 shrinks back to one page and then to nothing: merges and the removal of roots.
  for (int i = 61; i <= 200; ++i) script.push_back({Op::DeleteKey, i, 2, 0});
  for (int i = 1; i <= 10; ++i) script.push_back({Op::DeleteKey, i, 2, 0});
  // The record in the last slot goes: the slot joins the chain at the end of the file.
  script.push_back({Op::DeleteKey, 200, 1, 0});
  script.push_back({Op::DeleteRecord, 200, 0, 0});
  return script;
}

// What a step changed, from the counters around it; empty when nothing worth a sweep.
inline std::string FeatureOf(const Step& s, const FileblockRecord& fb, const SectionDescriptor& before,
                             std::int32_t rowsBefore) {
  const SectionDescriptor& now = *fb.Sections[s.Key];
  switch (s.Kind) {
    case Op::AddRecord:
      return now.FreeCount < before.FreeCount ? "AddRecord reusing a free slot" : "AddRecord appending a slot";
    case Op::DeleteRecord:
      return s.Ref == before.SlotCount ? "DeleteRecord of the last slot" : "DeleteRecord in the middle";
    case Op::AddKey: {
      std::string k = "AddKey " + std::to_string(s.Key) + ": ";
      if (before.RootPage == 0) return k + "new root";
      if (fb.RowCount > rowsBefore) return k + "split growing the index file";
      if (now.FreeCount < before.FreeCount) return k + "split reusing a free page";
      if (now.SlotCount > before.SlotCount) return k + "split";
      return k + "insertion in place";
    }
    case Op::DeleteKey: {
      std::string k = "DeleteKey " + std::to_string(s.Key) + ": ";
      if (now.RootPage != before.RootPage) return k + (now.RootPage == 0 ? "last key" : "root removed");
      if (now.FreeCount > before.FreeCount) return k + "merge";
      return k + "removal in place";
    }
  }
  return {};
}

// Runs the script in the current directory (engine started); call once, from a test.
inline Workload BuildWorkload() {
  Workload w;
  w.Script = MakeScript();
  std::vector<KeyDescription> keys = Keys();
  MakeFileblock(Name, Len, 2, keys.data());
  EXPECT_TRUE(EngineOk);
  Fileblock fb = nullptr;
  OpenFileblock(fb, Name, false, false, false, false);
  EXPECT_TRUE(EngineOk);
  std::map<int, RecordRef> refs;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < w.Script.size(); ++i) {
    Step& s = w.Script[i];
    if (s.Kind != Op::AddRecord) s.Ref = refs[s.Item];
    SectionDescriptor before = *fb->Sections[s.Key];
    std::int32_t rows = fb->RowCount;
    Files files;
    // Save the files before every step; keep them only for the first step of its kind.
    CloseFileblock(fb);
    EXPECT_TRUE(EngineOk);
    files = SaveFiles(Name);
    OpenFileblock(fb, Name, false, false, false, false);
    EXPECT_TRUE(EngineOk);
    const RecordRef added = RunStep(fb, s);
    EXPECT_TRUE(EngineOk) << Describe(s) << ": " << EngineError;
    if (s.Kind == Op::AddRecord) refs[s.Item] = s.Ref = added;
    std::string feature = FeatureOf(s, *fb, before, rows);
    if (seen.insert(feature).second) w.Points.push_back({i, feature, std::move(files)});
  }
  CloseFileblock(fb);
  EXPECT_TRUE(EngineOk);
  w.Final = SaveFiles(Name);
  return w;
}

// Twelve items, two of them deleted: small enough to sweep every call of a rebuild.
inline Files SmallFileblock() {
  std::vector<KeyDescription> keys = Keys();
  MakeFileblock(Name, Len, 2, keys.data());
  Fileblock fb = nullptr;
  OpenFileblock(fb, Name, false, false, false, false);
  for (int i = 1; i <= 12; ++i) {
    RunStep(fb, {Op::AddRecord, i, 0, 0});
    for (KeyNumber k : {1, 2}) RunStep(fb, {Op::AddKey, i, k, i});
  }
  for (int i : {4, 9}) {
    for (KeyNumber k : {1, 2}) RunStep(fb, {Op::DeleteKey, i, k, i});
    RunStep(fb, {Op::DeleteRecord, i, 0, i});
  }
  CloseFileblock(fb);
  EXPECT_TRUE(EngineOk);
  return SaveFiles(Name);
}

// After a crash: the engine abandoned as a stopped program leaves it, the real file services
// back, and a fresh start with the sweep's page buffer.
inline void RestartAfterCrash(int pages = SweepPages) {
  AbandonEngine();
  platform::SetFileServices(nullptr);
  InitEngine(0, KeepFreeForPages(pages), 0);
}

// Random choices per crash point of a power-cut sweep: the models that choose get several draws.
inline int DrawsOf(platform::PowerCutModel model) {
  switch (model) {
    case platform::PowerCutModel::RandomSubset: return 6;
    case platform::PowerCutModel::TornByte: return 3;
    case platform::PowerCutModel::TornSector: return 2;
    default: return 1;
  }
}

// The count of a power-cut sweep under one model: crash points reached, runs (a point under
// each of the model's draws), wrong outcomes (the first five reported as failures).
struct Tally {
  int Points = 0;
  int Runs = 0;
  int Wrong = 0;
  void Fail(const std::string& what) {
    if (++Wrong <= 5) ADD_FAILURE() << what;
  }
  // Prints "<what> (<model>): P, R runs, W wrong" (tests/reliability/report reads it) and
  // expects points and nothing wrong.
  void Report(const char* what, platform::PowerCutModel model) const {
    std::printf("%s (%s): %d, %d runs, %d wrong\n", what, platform::PowerCutModelName(model), Points,
                Runs, Wrong);
    EXPECT_GT(Points, 0);
    EXPECT_EQ(Wrong, 0);
  }
};

}  // namespace tamblin::test::sweep
