/*
 * Feeds arbitrary file contents to the engine and aborts on the first broken rule, so a plain
 * return means the input held. ParseInput splits raw bytes into options and up to three files. Run
 * writes them to the scratch name and starts the engine with a small page buffer. It then opens
 * the Fileblock read-only and, if the options ask for it, once more writable. Damaged input may
 * make a call fail; the strict expectations apply only after VerifyFileblock has found nothing.
 * PrepareScratchDirectory comes before the first RunInput, since it sets the path every run uses.
 */
#include "fileblock_input.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/fileblock.h"
#include "index/page_buffer.h"
#include "platform/heap.h"
#include "tamblin.h"

namespace tamblin::fuzz {

namespace {

namespace fs = std::filesystem;

// Bounds that keep one run short whatever the headers claim.
constexpr std::int32_t MaxRecordLength = 1 << 20;
constexpr std::int32_t MaxRecordsRead = 256;
constexpr std::int32_t MaxVariableReads = 32;
constexpr std::uint16_t VariableCapacity = 4096;
constexpr int MaxSteps = 3000;          // NextKey (and PrevKey) steps over all indexes
constexpr int MaxChangedIndexes = 4;
constexpr std::size_t SamplesPerIndex = 6;
constexpr std::int16_t LeftForRebuild = 10160;

// Ends in abort, which a fuzzer and a test run both see as a crash. Exit handlers don't run then,
// so the scratch directory stays behind with the files that led to the failure.
[[noreturn]] void Violation(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("fileblock fuzz: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputs("\n", stderr);
  va_end(args);
  std::abort();
}

// Every call leaves a consistent status, and every failure a code that has a text.
void Check(const char* call) {
  if (EngineOk != (EngineError == 0))
    Violation("%s left EngineOk %d with EngineError %d", call, EngineOk, EngineError);
  if (!EngineOk && ErrorMessage(EngineError).empty())
    Violation("%s failed with %d, a code without a text", call, EngineError);
}

// Checks not tied to an index leave k at 0 and print "index 0".
void Require(bool condition, const char* what, int k = 0) {
  if (!condition) Violation("%s (index %d)", what, k);
}

struct Entry {
  KeyString Key;
  RecordRef Ref = 0;
};

// Low byte first: 10 27 00 (hex) gives 10,000. The caller makes sure that three bytes can be read.
std::uint32_t Get24(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }

// Opening with "wb" empties an existing file, so nothing of an earlier input survives a shorter
// one. Empty contents still create a file, of length 0.
void WriteFileBytes(const char* name, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) Violation("cannot write %s", name);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
    Violation("cannot write %s", name);
  std::fclose(f);
}

// A relative name until PrepareScratchDirectory replaces it with a path inside the scratch
// directory.
std::string gFileblock = "FUZZ";

std::string FileName(const char* extension) { return gFileblock + "." + extension; }

// One input from start to finish. It keeps only a reference, so the input has to outlive the run.
class Run {
 public:
  explicit Run(const FileblockInput& input) : input_(input) {}

  void Go() {
    WriteFiles();
    // The work buffer grows on demand and may differ in size between the start and end of a run,
    // so it is subtracted at both points and doesn't count as a leak.
    std::size_t base = platform::HeapInUse() - WorkBufferSize();
    // The top three option bits choose 8 to 36 pages in steps of 4: options of 0x60 give 3, hence
    // 20 pages. The lowest choice equals the engine's minimum of 8.
    int pages = 8 + 4 * ((input_.Options >> 5) & 7);
    std::size_t want = static_cast<std::size_t>(pages) * (PageMemory + SlotMemory);
    // The second argument is the memory to keep free, so passing all free heap except the wanted
    // amount leaves room for just that many pages.
    InitEngine(0, static_cast<std::int32_t>(platform::HeapFree() - want), 0);
    Require(EngineOk, "InitEngine failed");

    // The read-only pass goes first, while the files still hold exactly the input's bytes; the
    // writable pass may change them.
    Pass(/*writable=*/false);
    if (input_.Options & WritableOpen) Pass(/*writable=*/true);

    ExitEngine();
    Check("ExitEngine");
    Require(EngineOk, "ExitEngine failed");
    if (platform::HeapInUse() - WorkBufferSize() != base)
      Violation("%zu heap bytes left allocated", platform::HeapInUse() - WorkBufferSize() - base);
  }

 private:
  void WriteFiles() {
    WriteFileBytes(FileName("DAT").c_str(), input_.Data);
    std::error_code ec;
    // The same names serve every run, so a file left by an earlier input has to go when this one
    // has none. Passing ec keeps a missing file from throwing.
    if (input_.Options & IndexPresent) WriteFileBytes(FileName("IX").c_str(), input_.Index);
    else fs::remove(FileName("IX"), ec);
    if (input_.Options & DialogPresent) WriteFileBytes(FileName("DIA").c_str(), input_.Dialog);
    else fs::remove(FileName("DIA"), ec);
  }

  void Pass(bool writable) {
    bool saveMode = writable && !(input_.Options & NoSaveMode);
    Fileblock fb = nullptr;
    OpenFileblock(fb, gFileblock, !writable, false, saveMode, false);
    Check("OpenFileblock");
    // Refusing arbitrary bytes is a normal outcome. Only what the refusal leaves behind is
    // checked, and as one Fileblock is open at a time, the list has to be empty.
    if (!EngineOk) {
      Require(fb == nullptr, "a failed open handed out a Fileblock");
      Require(OpenList == nullptr, "a failed open left a Fileblock registered");
      return;
    }
    Explore(fb, writable);
    CloseFileblock(fb);
    Check("CloseFileblock");
    Require(fb == nullptr, "a close left the Fileblock open");
    // A close after a failed change says that the Fileblock was left to be rebuilt; any other
    // failure of the close is a fault.
    Require(EngineOk || EngineError == LeftForRebuild, "the Fileblock could not be closed");
  }

  // Verification comes before the index walks because its verdict decides how strict they are: on
  // an unsound Fileblock, calls may fail as long as their status is consistent.
  void Explore(Fileblock fb, bool writable) {
    UsedRecords(fb);
    Check("UsedRecords");
    ReadRecords(fb);
    std::vector<std::string> reports = VerifyFileblock(fb);
    Check("VerifyFileblock");
    bool clean = EngineOk && reports.empty();
    Require(EngineOk == reports.empty(), "the verifier's status and reports disagree");
    // One allowance for all indexes of a pass. Once it is used up, later indexes get an empty
    // forward walk that doesn't count as complete.
    steps_ = MaxSteps;
    // Index numbers start at 1, so element 0 stays empty.
    std::vector<std::vector<Entry>> entries(fb->IndexCount + 1);
    for (int k = 1; k <= fb->IndexCount; ++k) entries[k] = WalkIndex(fb, k, clean);
    if (writable && (input_.Options & ChangeRecords)) Change(fb, entries, clean);
    if (writable) {
      FlushFileblock(fb);
      Check("FlushFileblock");
    }
  }

  void ReadRecords(Fileblock fb) {
    const SectionDescriptor& data = fb->Section(0);
    if (data.SlotLength > MaxRecordLength) return;
    std::vector<std::uint8_t> record(static_cast<std::size_t>(data.SlotLength));
    // The loop runs from 0 to one past the limit, so it also tries references just outside the
    // file: 10 slots give 0 to 11. Such reads may fail; only their status is checked.
    std::int32_t last = std::min(data.SlotCount, MaxRecordsRead) + 1;
    for (RecordRef r = 0; r <= last; ++r) {
      GetRecord(fb, r, record.data());
      Check("GetRecord");
    }
    std::vector<std::uint8_t> chain(VariableCapacity);
    for (RecordRef r = 1; r <= std::min(data.SlotCount, MaxVariableReads); ++r) {
      // Capacity on the way in, delivered length on the way out, so it is set again for each
      // record.
      std::uint16_t length = VariableCapacity;
      GetVariableRecord(fb, r, chain.data(), length);
      Check("GetVariableRecord");
      Require(length <= VariableCapacity && (EngineOk || length == 0),
              "GetVariableRecord delivered a wrong length");
    }
  }

  // Walks the index forwards, then backwards, and probes it around samples of what it found.
  // Returns the forward entries, which may be only part of the index if the steps ran out or a
  // call failed.
  std::vector<Entry> WalkIndex(Fileblock fb, int k, bool clean) {
    const SectionDescriptor& s = fb->Section(k);
    std::int32_t count = UsedKeys(fb, k);
    Check("UsedKeys");
    bool dups = s.AllowDuplicates;

    std::vector<Entry> forward;
    Entry e;
    bool complete = false;
    while (steps_ > 0) {
      --steps_;
      NextKey(fb, k, e.Ref, e.Key);
      Check("NextKey");
      if (!EngineOk) {
        // Only 10250 counts as reaching the end; any other failure leaves the walk incomplete.
        // PrevKey's counterpart below is 10260.
        complete = EngineError == 10250;
        break;
      }
      forward.push_back(e);
    }
    // A sound index walks in strict order through exactly KeyCount entries.
    if (clean) {
      Require(complete || steps_ == 0, "NextKey failed on a sound index", k);
      if (complete) Require(static_cast<std::int32_t>(forward.size()) == count,
                            "NextKey did not visit KeyCount entries", k);
      for (std::size_t i = 1; i < forward.size(); ++i)
        Require(CompareKeys(forward[i - 1].Key, forward[i].Key, forward[i - 1].Ref,
                            forward[i].Ref, dups) < 0,
                "NextKey went backwards", k);
    }

    std::vector<Entry> backward;
    e = Entry{};
    bool backComplete = false;
    // One call more than there are forward entries, because the end shows only as a failing call:
    // 3 entries allow 4 calls. This also bounds the walk on a damaged index without drawing on
    // steps_.
    int backSteps = static_cast<int>(forward.size()) + 1;
    while (backSteps-- > 0) {
      PrevKey(fb, k, e.Ref, e.Key);
      Check("PrevKey");
      if (!EngineOk) {
        backComplete = EngineError == 10260;
        break;
      }
      backward.push_back(e);
    }
    if (clean && complete) {
      Require(backComplete && backward.size() == forward.size(), "PrevKey walked another length", k);
      for (std::size_t i = 0; i < backward.size(); ++i) {
        const Entry& a = backward[i];
        const Entry& b = forward[forward.size() - 1 - i];
        Require(a.Key == b.Key && a.Ref == b.Ref, "PrevKey walked other entries", k);
      }
    }

    // Searches and estimates around a few of the entries found (or made-up ones).
    std::vector<Entry> samples;
    if (!forward.empty()) {
      // Spreads the samples evenly from first to last entry: 11 entries give positions 0, 2, 4, 6,
      // 8 and 10. A single entry is taken six times.
      for (std::size_t i = 0; i < SamplesPerIndex; ++i)
        samples.push_back(forward[i * (forward.size() - 1) / (SamplesPerIndex - 1)]);
    }
    samples.push_back({KeyString(), 0});
    samples.push_back({KeyString(std::string(30, '\xFF')), 0x7FFFFFFF});
    for (const Entry& sample : samples) Probe(fb, k, sample, clean && complete, forward, dups);
    return forward;
  }

  // Results are compared with the walk only if sound is set, which needs a complete walk; against
  // a partial list, a key that exists could look missing.
  void Probe(Fileblock fb, int k, const Entry& sample, bool sound, const std::vector<Entry>& all,
             bool dups) {
    // Without duplicates the key alone names an entry.
    auto match = std::find_if(all.begin(), all.end(), [&](const Entry& e) {
      return e.Key == sample.Key && (!dups || e.Ref == sample.Ref);
    });
    bool listed = match != all.end();
    // The calls may overwrite key and reference, so each search starts from a fresh copy of the
    // sample.
    Entry e = sample;
    FindKeyAndRef(fb, k, e.Ref, e.Key, 0);
    Check("FindKeyAndRef");
    if (sound) Require(EngineOk == listed, "FindKeyAndRef disagrees with the walk", k);
    for (std::int16_t direction : {-1, 1}) {
      e = sample;
      FindKeyAndRef(fb, k, e.Ref, e.Key, direction);
      Check("FindKeyAndRef");
    }
    e = sample;
    SearchKey(fb, k, e.Ref, e.Key);
    Check("SearchKey");
    // SearchKey looks for (Key, 0): with duplicates it reaches the key only when one of its
    // entries has a reference of 0 or more.
    if (sound && listed && (!dups || sample.Ref >= 0)) {
      Require(EngineOk && e.Key == sample.Key, "SearchKey missed a listed key", k);
      if (!dups) Require(e.Ref == match->Ref, "SearchKey found another reference", k);
    }
    for (std::uint16_t scale : {std::uint16_t{1}, std::uint16_t{100}, std::uint16_t{65535}}) {
      std::uint16_t pos = 0;
      ApproxRelativePosition(fb, k, pos, scale, sample.Key, sample.Ref);
      Check("ApproxRelativePosition");
      Require(!EngineOk || pos <= scale, "ApproxRelativePosition beyond the scale", k);
      // Both ends and a point between: scale 100 gives 0, 33 and 100, while scale 1 gives 0, 0 and
      // 1.
      for (std::uint16_t at : {std::uint16_t{0}, static_cast<std::uint16_t>(scale / 3), scale}) {
        Entry found;
        ApproxKeyAndRef(fb, k, at, scale, found.Key, found.Ref);
        Check("ApproxKeyAndRef");
        // An empty key with reference 0 is what found starts as, so it isn't looked up among the
        // entries.
        if (sound && EngineOk && !(found.Key.Empty() && found.Ref == 0)) {
          bool known = std::any_of(all.begin(), all.end(), [&](const Entry& x) {
            return x.Key == found.Key && x.Ref == found.Ref;
          });
          Require(known, "ApproxKeyAndRef returned an entry not in the index", k);
        }
      }
    }
  }

  // Adds and removes a record and keys; on a sound Fileblock each step must succeed (or be
  // refused as a duplicate or an overlong key) and leave the Fileblock sound.
  void Change(Fileblock fb, const std::vector<std::vector<Entry>>& entries, bool clean) {
    const SectionDescriptor& data = fb->Section(0);
    if (data.SlotLength > MaxRecordLength) return;
    std::vector<std::uint8_t> record(static_cast<std::size_t>(data.SlotLength), 0x5A);
    // A record starts with a four-byte FreeLink, which has to be 0 for AddRecord to take it.
    std::fill_n(record.begin(), std::min<std::size_t>(4, record.size()), 0);
    RecordRef ref = 0;
    AddRecord(fb, ref, record.data());
    Check("AddRecord");
    // A sound header may still claim so many slots that the file cannot grow (10415).
    if (clean) Require(EngineOk || EngineError == 10415, "AddRecord failed on a sound Fileblock");
    // An entry of a sound tree may still name a record the data file does not have: adding
    // its key again is refused (10135), as any key naming no record is.
    auto expect = [&](const char* call, int k, RecordRef named) {
      Check(call);
      const bool outside = named < 0 || named > data.SlotCount;
      if (clean)
        Require(EngineOk || EngineError == 10230 || EngineError == 10125 || EngineError == 10415 ||
                    (outside && EngineError == 10135),
                "a key operation failed on a sound index", k);
    };
    int changed = std::min<int>(fb->IndexCount, MaxChangedIndexes);
    for (int k = 1; k <= changed; ++k) {
      // Fills the key length exactly; the variant with "+" is one character too long. A KeyLength
      // of 10 gives keys of 10 and 11 characters.
      std::string text(fb->Section(k).KeyLength, 'm');
      AddKey(fb, static_cast<KeyNumber>(k), ref, KeyString(text));
      expect("AddKey", k, ref);
      AddKey(fb, static_cast<KeyNumber>(k), ref, KeyString(text + "+"));
      expect("AddKey", k, ref);
      // Taking out an existing entry and putting it back exercises removal without losing the
      // entry when both calls succeed.
      if (!entries[k].empty()) {
        const Entry& first = entries[k].front();
        DeleteKey(fb, static_cast<KeyNumber>(k), first.Ref, first.Key);
        expect("DeleteKey", k, first.Ref);
        AddKey(fb, static_cast<KeyNumber>(k), first.Ref, first.Key);
        expect("AddKey", k, first.Ref);
      }
      DeleteKey(fb, static_cast<KeyNumber>(k), ref, KeyString(text));
      expect("DeleteKey", k, ref);
    }
    // The reference is still 0 if no record was added, and then there is nothing to delete.
    if (ref > 0) {
      DeleteRecord(fb, ref);
      Check("DeleteRecord");
      if (clean) Require(EngineOk, "DeleteRecord failed on a sound Fileblock");
    }
    std::vector<std::string> reports = VerifyFileblock(fb);
    Check("VerifyFileblock");
    if (clean && !reports.empty())
      Violation("changes made a sound Fileblock unsound: %s", reports.front().c_str());
  }

  const FileblockInput& input_;
  int steps_ = 0;
};

}  // namespace

// Layout: one option byte, two 24-bit lengths for data and index, the data, the index, and the
// rest as dialog. Lengths are cut to what is left, so any byte string is accepted: 20 bytes
// claiming 10 of data and 100 of index yield 10, 3 and an empty dialog.
FileblockInput ParseInput(const std::uint8_t* bytes, std::size_t size) {
  FileblockInput input;
  if (size == 0) return input;
  input.Options = bytes[0];
  std::size_t at = std::min<std::size_t>(size, 7);
  std::size_t dataLength = size >= 4 ? Get24(bytes + 1) : 0;
  std::size_t indexLength = size >= 7 ? Get24(bytes + 4) : 0;
  dataLength = std::min(dataLength, size - at);
  input.Data.assign(bytes + at, bytes + at + dataLength);
  at += dataLength;
  indexLength = std::min(indexLength, size - at);
  input.Index.assign(bytes + at, bytes + at + indexLength);
  at += indexLength;
  input.Dialog.assign(bytes + at, bytes + size);
  return input;
}

// Inverse of ParseInput as long as data and index are each shorter than 2^24 bytes, since only the
// low 24 bits of a length are stored. The dialog needs no length because it takes the rest.
std::vector<std::uint8_t> EncodeInput(const FileblockInput& input) {
  std::vector<std::uint8_t> out;
  out.push_back(input.Options);
  for (std::size_t length : {input.Data.size(), input.Index.size()})
    for (int shift : {0, 8, 16}) out.push_back(static_cast<std::uint8_t>(length >> shift));
  out.insert(out.end(), input.Data.begin(), input.Data.end());
  out.insert(out.end(), input.Index.begin(), input.Index.end());
  out.insert(out.end(), input.Dialog.begin(), input.Dialog.end());
  return out;
}

void RunInput(const FileblockInput& input) { Run(input).Go(); }

void PrepareScratchDirectory() {
  std::error_code ec;
  fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
  // The process id keeps processes running side by side apart. The variable is static because the
  // exit handler captures nothing, and it is constructed before the handler is registered, so it
  // is still alive when the handler runs.
  static fs::path dir = base / ("tamblin-fuzz-" + std::to_string(::getpid()));
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  gFileblock = (dir / "FUZZ").string();
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  });
}

const std::string& FuzzFileblock() { return gFileblock; }

}  // namespace tamblin::fuzz
