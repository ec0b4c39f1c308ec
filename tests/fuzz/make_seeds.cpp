// Writes the seed inputs of the Fileblock fuzzer: sound Fileblocks of several shapes, made
// through the engine, plus dialog files with a pending journal left by a simulated crash.
// Usage: make_seeds OUTPUT_DIRECTORY
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/byte_order.h"
#include "engine/data_header.h"
#include "engine/fileblock.h"
#include "fileblock/startup_internal.h"
#include "fileblock_input.h"
#include "index/page_buffer.h"
#include "platform/fault_files.h"
#include "tamblin.h"

namespace tamblin::fuzz {
namespace {

namespace fs = std::filesystem;

fs::path gOutput;
int gWritten = 0;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "make_seeds: %s (error %d)\n", what.c_str(), EngineError);
  std::exit(1);
}

void Ok(const std::string& what) {
  if (!EngineOk) Fail(what);
}

std::vector<std::uint8_t> Bytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void StartEngine() {
  InitEngine(0, (1 << 30) + 1000000, 0);  // the minimum of 8 pages: trees overflow the buffer
  Ok("InitEngine");
}

// Encodes the files of FUZZ as one input.
void Emit(const std::string& name, std::uint8_t options) {
  FileblockInput input;
  input.Options = options;
  input.Data = Bytes("FUZZ.DAT");
  if (fs::exists("FUZZ.IX")) {
    input.Options |= IndexPresent;
    input.Index = Bytes("FUZZ.IX");
  }
  if (fs::exists("FUZZ.DIA")) {
    input.Options |= DialogPresent;
    input.Dialog = Bytes("FUZZ.DIA");
  }
  std::printf("seed-%s: data %zu, index %zu, dialog %zu bytes\n", name.c_str(), input.Data.size(),
              input.Index.size(), input.Dialog.size());
  std::vector<std::uint8_t> bytes = EncodeInput(input);
  std::ofstream out(gOutput / ("seed-" + name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ++gWritten;
}

void RemoveFiles() {
  for (const char* f : {"FUZZ.DAT", "FUZZ.IX", "FUZZ.DIA"}) fs::remove(f);
}

Fileblock Make(std::int32_t recordLength, std::vector<KeyDescription> keys, bool saveMode = false) {
  RemoveFiles();
  std::vector<KeyDescription> all(MaxIndexes);
  for (std::size_t i = 0; i < keys.size(); ++i) all[i] = keys[i];
  MakeFileblock("FUZZ", recordLength, static_cast<std::uint16_t>(keys.size()), all.data());
  Ok("MakeFileblock");
  Fileblock fb = nullptr;
  OpenFileblock(fb, "FUZZ", false, false, saveMode, false);
  Ok("OpenFileblock");
  return fb;
}

std::vector<std::uint8_t> Record(std::int32_t length, const std::string& text) {
  std::vector<std::uint8_t> r(static_cast<std::size_t>(length), 0);
  for (std::size_t i = 0; i < text.size() && 4 + i < r.size(); ++i)
    r[4 + i] = static_cast<std::uint8_t>(text[i]);
  return r;
}

std::string Numbered(const char* prefix, int i) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%05d", prefix, i);
  return text;
}

// Records 1..n with key i under every index (cut to the index's key length by the engine's
// callers: here the texts are short enough).
void Fill(Fileblock fb, std::int32_t recordLength, int n, int indexes,
          const std::function<std::string(int, int)>& key) {
  for (int i = 1; i <= n; ++i) {
    RecordRef ref = 0;
    auto r = Record(recordLength, Numbered("r", i));
    AddRecord(fb, ref, r.data());
    Ok("AddRecord");
    for (int k = 1; k <= indexes; ++k) {
      AddKey(fb, static_cast<KeyNumber>(k), ref, KeyString(key(k, i)));
      Ok("AddKey");
    }
  }
}

void Close(Fileblock& fb) {
  CloseFileblock(fb);
  Ok("CloseFileblock");
}

int Height(Fileblock fb, int k) {
  int height = 0;
  for (std::int32_t p = fb->Section(k).RootPage; p != 0; ++height) {
    IndexPage* page = nullptr;
    if (!GetPage(fb, k, p, page)) Fail("GetPage");
    p = page->LeftmostChild;
  }
  return height;
}

constexpr std::uint8_t All = WritableOpen | ChangeRecords;

void Shapes() {
  {  // No index; a free chain of three slots.
    Fileblock fb = Make(30, {});
    Fill(fb, 30, 12, 0, nullptr);
    for (RecordRef r : {3, 9, 7}) DeleteRecord(fb, r), Ok("DeleteRecord");
    Close(fb);
    Emit("records", All);
  }
  {  // One index in one page.
    Fileblock fb = Make(24, {{6, false}});
    Fill(fb, 24, 20, 1, [](int, int i) { return Numbered("k", (i * 7) % 20); });
    Close(fb);
    Emit("one-page", All | NoSaveMode | (1 << 5));
  }
  {  // Three indexes of two levels, one of them with duplicates.
    Fileblock fb = Make(40, {{4, false}, {3, true}, {30, false}});
    Fill(fb, 40, 150, 3, [](int k, int i) {
      if (k == 2) return std::string(1, static_cast<char>('a' + i % 5));
      return k == 1 ? Numbered("", i).substr(1) : Numbered("long-key-", 1000 - i);
    });
    Close(fb);
    Emit("three-indexes", All | (2 << 5));
  }
  {  // A tree of three levels (duplicates of one-byte keys), with a short data file: its keys
     // name records the data file does not hold, which AddKey refuses, so the data header
     // counts them only while they go in.
    Fileblock fb = Make(22, {{1, true}});
    fb->Section(0).SlotCount = 4200;
    for (int i = 1; i <= 4200; ++i) {
      AddKey(fb, 1, i, KeyString(std::string(1, static_cast<char>('a' + i % 26))));
      Ok("AddKey");
    }
    fb->Section(0).SlotCount = 0;
    Fill(fb, 22, 40, 0, nullptr);
    if (Height(fb, 1) != 3) Fail("the tree has not three levels");
    Close(fb);
    Emit("three-levels", WritableOpen | NoSaveMode);
  }
  {  // Merges put pages on the index's free chain.
    Fileblock fb = Make(24, {{8, false}});
    Fill(fb, 24, 400, 1, [](int, int i) { return Numbered("x", i); });
    for (int i = 1; i <= 400; ++i)
      if (i % 4 != 0) DeleteKey(fb, 1, i, KeyString(Numbered("x", i))), Ok("DeleteKey");
    for (RecordRef r = 2; r <= 400; r += 4) DeleteRecord(fb, r), Ok("DeleteRecord");
    Close(fb);
    Emit("free-pages", All | (1 << 5));
  }
  {  // Variable-length records: chains of sections, one of them looping.
    constexpr std::int32_t L = 40;
    Fileblock fb = Make(L, {});
    Fill(fb, L, 6, 0, nullptr);
    auto section = [&](RecordRef at, std::uint16_t length, std::int32_t next) {
      auto r = Record(L, "section");
      Put16(&r[L - 6], length);
      Put32(&r[L - 4], next);
      PutRecord(fb, at, r.data());
      Ok("PutRecord");
    };
    section(1, 34, 2);
    section(2, 33, 3);
    section(3, 10, 0);
    section(4, 0, 5);
    section(5, 0, 4);
    section(6, 99, 1);
    Close(fb);
    Emit("variable", WritableOpen);
  }
  {  // A dialog file of the network shape.
    Fileblock fb = Make(24, {{6, false}});
    Fill(fb, 24, 5, 1, [](int, int i) { return Numbered("n", i); });
    Close(fb);
    std::vector<std::uint8_t> dialog(static_cast<std::size_t>(NetworkDialogLength(1)), 0);
    Put16(&dialog[1], 2000);
    std::ofstream("FUZZ.DIA", std::ios::binary).write(reinterpret_cast<const char*>(dialog.data()),
                                                      static_cast<std::streamsize>(dialog.size()));
    Emit("network-dialog", WritableOpen);
  }
}

// Runs `op` in save mode with a crash at the n-th write or commit, for n = first, first + 1,
// ..., until the crash leaves a dialog file of more than `least` bytes: the journal of an
// unfinished operation.
void Journal(const std::string& name, const std::function<Fileblock()>& make,
             const std::function<void(Fileblock)>& op, std::uint64_t first, std::int64_t least) {
  for (std::uint64_t n = first; n < first + 400; ++n) {
    Fileblock fb = make();
    Close(fb);
    platform::FaultFiles faults;
    platform::SetFileServices(&faults);
    OpenFileblock(fb, "FUZZ", false, false, true, false);
    Ok("OpenFileblock");
    faults.CrashAt(n);
    op(fb);
    bool crashed = faults.Crashed();
    AbandonEngine();
    platform::SetFileServices(nullptr);
    StartEngine();
    if (!crashed) break;
    if (static_cast<std::int64_t>(fs::file_size("FUZZ.DIA")) > least) {
      Emit(name, WritableOpen | (3 << 5));
      return;
    }
  }
  Fail(name + ": no crash point leaves such a journal");
}

void Journals() {
  auto tree = [] {
    Fileblock fb = Make(24, {{6, false}, {2, true}}, true);
    Fill(fb, 24, 124, 2, [](int k, int i) {
      return k == 1 ? Numbered("j", i * 2) : std::string(1, static_cast<char>('A' + i % 3));
    });
    return fb;
  };
  // An insertion that overflows a full leaf, and a deletion that merges two leaves.
  Journal("journal-add-key", tree, [](Fileblock fb) { AddKey(fb, 1, 100, KeyString(Numbered("j", 1))); }, 3, 200);
  Journal("journal-delete-key", tree, [](Fileblock fb) {
    for (int i = 1; i <= 40; ++i) DeleteKey(fb, 1, i, KeyString(Numbered("j", i * 2)));
  }, 40, 200);
  Journal("journal-add-record", tree, [](Fileblock fb) {
    DeleteRecord(fb, 5);
    auto r = Record(24, "again");
    RecordRef ref = 0;
    AddRecord(fb, ref, r.data());
  }, 6, 1);
}

}  // namespace
}  // namespace tamblin::fuzz

int main(int argc, char** argv) {
  using namespace tamblin::fuzz;
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUTPUT_DIRECTORY\n");
    return 2;
  }
  gOutput = fs::absolute(argv[1]);
  fs::create_directories(gOutput);
  // The Fileblocks are made in a scratch directory of their own.
  fs::path scratch = fs::temp_directory_path() / ("tamblin-seeds-" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  fs::current_path(scratch);
  StartEngine();
  Shapes();
  Journals();
  tamblin::ExitEngine();
  fs::current_path(gOutput);
  fs::remove_all(scratch);
  std::printf("seeds written: %d\n", gWritten);
  return 0;
}
