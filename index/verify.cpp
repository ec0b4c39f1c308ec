// The structural check of an open Fileblock.
//
// Pages are taken from the page buffer when buffered (so changes not yet written count) and
// read straight from the index file otherwise, so the check neither writes nor disturbs the
// buffer's order. Every walk is bounded: a chain or tree visits each slot number at most
// once and only numbers within 1..SlotCount, and the tree walk stops below MaxHeight levels.
#include "index/verify.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/byte_order.h"
#include "engine/fileblock.h"
#include "engine/slot_layout.h"
#include "engine/call_guard.h"
#include "index/index_page.h"
#include "index/page_buffer.h"

namespace tamblin {

namespace {

// A badly damaged file could yield a violation per item; the first ones tell the story.
constexpr std::size_t MaxReports = 200;

struct Bound {
  bool Present = false;
  KeyString Key;
  RecordRef Ref = 0;
};

class Verifier {
 public:
  Verifier(FileblockRecord& fb, VerifyScope scope) : fb_(fb), records_(scope == VerifyScope::Records) {}

  std::vector<std::string> Run() {
    CheckDataChain();
    if (records_) CheckRecordsInUse();
    if (fb_.IndexCount > 0) CountFileRows();
    for (int k = 1; k <= fb_.IndexCount; ++k) CheckIndex(k);
    return std::move(reports_);
  }
  ErrorCode ReadError() const { return readError_; }

 private:
  void Report(const std::string& what) {
    if (reports_.size() < MaxReports)
      reports_.push_back(what);
    else if (reports_.size() == MaxReports)
      reports_.push_back("further violations not listed");
  }

  static std::string Index(int k) { return "index " + std::to_string(k) + ": "; }

  // A read that failed: the first code is kept for the status, the walk goes on.
  void ReadFailed(const std::string& where) {
    Report(where + " cannot be read (error " + std::to_string(EngineError) + ")");
    if (readError_ == 0) readError_ = CurrentError();
    ClearStatus();
  }

  bool ReadLink(EngineFile& file, std::int64_t position, std::int32_t& link,
                const std::string& where) {
    if (position > INT32_MAX) {
      Report(where + " lies beyond the largest file position");
      return false;
    }
    std::uint8_t bytes[SlotLinkLength];
    ReadAt(file, static_cast<std::int32_t>(position), SlotLinkLength, bytes);
    if (!EngineOk) {
      ReadFailed(where);
      return false;
    }
    link = Get32(bytes);
    return true;
  }

  // The free link of index page p: from the buffer when the page is buffered (which it
  // should never be while free), else from the index file.
  bool IndexLink(int k, std::int32_t p, std::int32_t& link) {
    std::string where = Index(k) + "free page " + std::to_string(p);
    if (BufferSlot* slot = FindSlot(&fb_, k, p)) {
      Report(where + " is held in the page buffer");
      std::uint8_t image[MaxPageBytes];
      CompactPage(*slot->Page, fb_.Section(k).KeyLength, image);
      link = Get32(image);
      return true;
    }
    return ReadLink(fb_.IndexFile, SlotStart(fb_, k, p), link, where);
  }

  bool DataLink(std::int32_t slot, std::int32_t& link) {
    return ReadLink(fb_.DataFile, SlotStart(fb_, 0, slot), link,
                    "data file: free slot " + std::to_string(slot));
  }

  // Walks a free chain; returns its members. FreeCount must equal the chain's length.
  std::unordered_set<std::int32_t> CheckChain(int section) {
    SectionDescriptor& s = fb_.Section(section);
    std::string who = section == 0 ? "data file: " : Index(section);
    const char* unit = section == 0 ? "slot " : "page ";
    std::unordered_set<std::int32_t> chain;
    std::int32_t p = s.FreeHead;
    std::int32_t from = 0;  // the slot whose link led to p; 0 for the head
    bool complete = true;
    while (p != -1) {
      if (p < 1 || p > s.SlotCount) {
        Report(who + (from == 0 ? std::string("free chain head ")
                                : "free chain link of " + std::string(unit) + std::to_string(from) + " ") +
               std::to_string(p) + " outside 1.." + std::to_string(s.SlotCount));
        complete = false;
        break;
      }
      if (!chain.insert(p).second) {
        Report(who + "free chain loops back to " + unit + std::to_string(p));
        complete = false;
        break;
      }
      std::int32_t link = 0;
      if (!(section == 0 ? DataLink(p, link) : IndexLink(section, p, link))) {
        complete = false;
        break;
      }
      if (section == 0 && link == 0) {
        Report(who + "free slot " + std::to_string(p) + " has FreeLink 0, the mark of a record in use");
        complete = false;
        break;
      }
      from = p;
      p = link;
    }
    if (complete && static_cast<std::int64_t>(chain.size()) != s.FreeCount)
      Report(who + "FreeCount is " + std::to_string(s.FreeCount) + " but the free chain holds " +
             std::to_string(chain.size()));
    return chain;
  }

  struct IndexWalk {
    int K = 0;
    const std::unordered_set<std::int32_t>* Free = nullptr;
    std::unordered_set<std::int32_t> Seen;
    std::unordered_set<RecordRef> Named;  // the records named so far
    std::int64_t Entries = 0;
    int LeafDepth = 0;
  };

  void CheckDataChain() { dataFree_ = CheckChain(0); }

  // Every slot off the free chain is a record in use, whose FreeLink is 0: a rebuild keeps
  // only those. The links are kept for the index entries' references.
  void CheckRecordsInUse() {
    const SectionDescriptor& d = fb_.Section(0);
    std::int32_t size = 0;
    FileSize(fb_.DataFile, size);
    if (!EngineOk) return ReadFailed("the data file's size");
    std::int32_t slots = std::min<std::int32_t>(d.SlotCount, size / fb_.RecordLength() - 1);
    links_.assign(static_cast<std::size_t>(std::max(slots, 0)) + 1, 0);
    for (std::int32_t r = 1; r <= slots; ++r) {
      std::int32_t link = 0;
      if (!ReadLink(fb_.DataFile, SlotStart(fb_, 0, r), link,
                    "data file: slot " + std::to_string(r)))
        return;
      links_[static_cast<std::size_t>(r)] = link;
      if (link != 0 && !dataFree_.count(r))
        Report("data file: slot " + std::to_string(r) + " is not on the free chain but its FreeLink is " +
               std::to_string(link) + " (records in use keep 0 there; a rebuild would drop it)");
    }
    // Bytes past the slots the header counts belong to no record: a batch rolled back, or an
    // append never counted, left them. A rebuild drops them.
    const std::int64_t counted = (std::int64_t{d.SlotCount} + 1) * fb_.RecordLength();
    if (d.SlotCount >= 0 && size > counted) {
      std::int64_t beyond = size - counted, whole = beyond / fb_.RecordLength();
      Report("data file: " + std::to_string(beyond) + " bytes beyond the " + std::to_string(d.SlotCount) +
             " slots the header counts (" + std::to_string(whole) + (whole == 1 ? " slot" : " slots") +
             (beyond % fb_.RecordLength() ? " and a part of one" : "") + " from slot " +
             std::to_string(d.SlotCount + 1) + "): no records of the Fileblock; a rebuild drops them");
    }
  }

  // The record an index entry names must exist and be in use, and in an index without
  // duplicates be named by no other entry.
  void CheckReference(IndexWalk& w, RecordRef ref, const std::string& where) {
    const SectionDescriptor& d = fb_.Section(0);
    if (ref < 1 || ref > d.SlotCount) {
      Report(where + " names record " + std::to_string(ref) + " outside 1.." + std::to_string(d.SlotCount));
      return;
    }
    if (dataFree_.count(ref) || (static_cast<std::size_t>(ref) < links_.size() && links_[ref] != 0))
      Report(where + " names record " + std::to_string(ref) + ", a free slot");
    if (!fb_.Section(w.K).AllowDuplicates && !w.Named.insert(ref).second)
      Report(where + " names record " + std::to_string(ref) + ", which another entry of this index names");
  }

  // A copy of page p of index k, so that later fetches cannot change it under the walk.
  bool LoadPage(int k, std::int32_t p, IndexPage& copy) {
    if (BufferSlot* slot = FindSlot(&fb_, k, p)) {
      copy = *slot->Page;
      return true;
    }
    SectionDescriptor& s = fb_.Section(k);
    std::int64_t position = SlotStart(fb_, k, p);
    std::string where = Index(k) + "page " + std::to_string(p);
    if (position > INT32_MAX) {
      Report(where + " lies beyond the largest file position");
      return false;
    }
    std::uint8_t image[MaxPageBytes];
    ReadAt(fb_.IndexFile, static_cast<std::int32_t>(position), s.SlotLength, image);
    if (!EngineOk) {
      ReadFailed(where);
      return false;
    }
    if (!ExpandPage(image, s.KeyLength, copy)) {
      Report(where + " is not a page: its item count or a key length is out of range");
      return false;
    }
    return true;
  }


  void Walk(IndexWalk& w, std::int32_t p, int depth, const Bound& low, const Bound& high) {
    SectionDescriptor& s = fb_.Section(w.K);
    std::string page = "page " + std::to_string(p);
    if (p < 1 || p > s.SlotCount) {
      Report(Index(w.K) + (depth == 1 ? "root " : "") + "page number " + std::to_string(p) +
             " outside 1.." + std::to_string(s.SlotCount));
      return;
    }
    if (!w.Seen.insert(p).second) {
      Report(Index(w.K) + page + " is reached more than once");
      return;
    }
    if (w.Free->count(p)) Report(Index(w.K) + page + " is in the tree and on the free chain");
    if (depth > MaxHeight) {
      Report(Index(w.K) + page + " lies at depth " + std::to_string(depth) + ", deeper than " +
             std::to_string(MaxHeight) + " levels");
      return;
    }
    IndexPage copy;
    if (!LoadPage(w.K, p, copy)) return;
    int n = copy.ItemCount;
    int least = depth == 1 ? 1 : HalfPage;
    if (n < least)
      Report(Index(w.K) + page + " holds " + std::to_string(n) + (n == 1 ? " item" : " items") + " (at least " +
             std::to_string(least) + " required)");
    w.Entries += n;

    bool dup = s.AllowDuplicates;
    for (int i = 1; i <= n; ++i) {
      const PageItem& item = copy.Item(i);
      std::string where = Index(w.K) + page + " item " + std::to_string(i);
      if (item.Key.Length > s.KeyLength)
        Report(where + " has a key of " + std::to_string(item.Key.Length) + " bytes (key length " +
               std::to_string(s.KeyLength) + ")");
      if (i > 1) {
        const PageItem& prev = copy.Item(i - 1);
        if (CompareKeys(prev.Key, item.Key, prev.Ref, item.Ref, dup) >= 0)
          Report(where + " is not above the item before it");
      } else if (low.Present && CompareKeys(low.Key, item.Key, low.Ref, item.Ref, dup) >= 0) {
        Report(where + " is not above the separator left of its subtree");
      }
      if (i == n && high.Present && CompareKeys(item.Key, high.Key, item.Ref, high.Ref, dup) >= 0)
        Report(where + " is not below the separator right of its subtree");
      if (records_) CheckReference(w, item.Ref, where);
    }

    if (copy.IsLeaf()) {
      for (int i = 1; i <= n; ++i)
        if (copy.Item(i).Child != 0) {
          Report(Index(w.K) + page + " is a leaf but item " + std::to_string(i) + " has a child");
          break;
        }
      if (w.LeafDepth == 0)
        w.LeafDepth = depth;
      else if (depth != w.LeafDepth)
        Report(Index(w.K) + "leaf " + page + " lies at depth " + std::to_string(depth) +
               ", other leaves at depth " + std::to_string(w.LeafDepth));
      return;
    }
    for (int i = 0; i <= n; ++i) {
      std::int32_t child = copy.ChildOf(i);
      if (child == 0) {
        Report(Index(w.K) + page + " is interior but has no child after item " + std::to_string(i));
        continue;
      }
      Bound lo = low, hi = high;
      if (i > 0) lo = {true, copy.Item(i).Key, copy.Item(i).Ref};
      if (i < n) hi = {true, copy.Item(i + 1).Key, copy.Item(i + 1).Ref};
      Walk(w, child, depth + 1, lo, hi);
    }
  }

  // The page rows the index file really holds (row 0, the headers, not counted). Every
  // page row is written when it is allocated, so no page lies beyond them; bounding the
  // scans by them keeps a damaged SlotCount from making the check run for ages.
  void CountFileRows() {
    std::int32_t size = 0;
    FileSize(fb_.IndexFile, size);
    if (!EngineOk) {
      ReadFailed("the index file's size");
      fileRows_ = fb_.RowCount;
      return;
    }
    fileRows_ = fb_.RowLength > 0 ? size / fb_.RowLength - 1 : 0;
    if (fileRows_ < fb_.RowCount)
      Report("index file: " + std::to_string(fileRows_) + " page rows where " +
             std::to_string(fb_.RowCount) + " are in use");
  }

  void CheckIndex(int k) {
    SectionDescriptor& s = fb_.Section(k);
    std::int32_t rows = std::min(fb_.RowCount, fileRows_);
    if (s.SlotCount < 0 || s.SlotCount > rows)
      Report(Index(k) + "SlotCount " + std::to_string(s.SlotCount) + " does not fit the " +
             std::to_string(rows) + " page rows of the index file");
    std::unordered_set<std::int32_t> free = CheckChain(k);
    IndexWalk w;
    w.K = k;
    w.Free = &free;
    if (s.RootPage != 0) Walk(w, s.RootPage, 1, Bound{}, Bound{});
    if (w.Entries != s.KeyCount)
      Report(Index(k) + "KeyCount is " + std::to_string(s.KeyCount) + " but the tree holds " +
             std::to_string(w.Entries) + " entries");
    // Every page is in the tree or on the free chain; count those that are neither.
    std::int64_t lost = 0;
    std::int32_t firstLost = 0;
    for (std::int32_t p = 1; p <= s.SlotCount && p <= rows; ++p)
      if (!w.Seen.count(p) && !free.count(p) && lost++ == 0) firstLost = p;
    if (lost > 0)
      Report(Index(k) + "pages neither in the tree nor on the free chain: " + std::to_string(lost) +
             " (the first is page " + std::to_string(firstLost) + ")");
  }

  FileblockRecord& fb_;
  bool records_;
  std::vector<std::string> reports_;
  ErrorCode readError_ = NoError;
  std::int32_t fileRows_ = 0;
  std::unordered_set<std::int32_t> dataFree_;
  std::vector<std::int32_t> links_;  // FreeLink of data slot r, for the slots the file holds
};

}  // namespace

std::vector<std::string> VerifyFileblock(Fileblock fb, VerifyScope scope) {
  EnterCall(fb, 0, 0);
  std::vector<std::string> reports;
  if (EngineOk) {
    Verifier v(*fb, scope);
    reports = v.Run();
    if (v.ReadError() != 0)
      SetError(v.ReadError());
    else if (!reports.empty())
      SetError(ConsistencyEndangered);
  }
  LeaveCall(fb);
  return reports;
}

}  // namespace tamblin
