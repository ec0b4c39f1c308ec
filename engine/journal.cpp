// The save-mode journal and its replay.
//
// Every header and page is journaled once per operation, before its first change, and the
// journal is durable before any changed page reaches the index file. Replaying the records in
// file order therefore puts the Fileblock back as it was before the operation.
//
// One insertion can take several pages from an index's free chain (splits on several levels).
// The first header record names the first page to put back; for every later page taken from
// the chain two more header records follow: one that puts that page's old link back, then the
// first record again, so that the replay ends with the header as it was.
//
// Any part of the journal that is not yet durable may be lost at a power cut, torn or with
// holes, so every record must be harmless on its own: a record that rechains a slot but whose
// header record after it is lost must not leave the header changed. The records that only
// put a link back are therefore marked (RelinkOnlyMark) and touch no header; so is a slot
// value of 0, which no free chain holds and which only DeleteRecord writes, to restore the
// FreeLink of a record in use. Journals of the unmarked form replay as before.
//
// The replay runs from the last record back to the first. Within one operation every header
// and page is journaled once, so the order does not matter there; in a batch a slot can be
// taken from a chain and given back in later operations, and only the earliest record of each
// header and link holds the state before the batch: replayed last, it is the one that stays.
#include "engine/journal.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/batch_state.h"
#include "engine/byte_order.h"
#include "engine/slots.h"
#include "engine/status.h"
#include "index/index_journal.h"
#include "index/index_lifecycle.h"

namespace tamblin {

namespace {

constexpr int JournalListRoom = 64;  // an operation journals at most 3 pages per level and a root
std::int32_t gJournaled[JournalListRoom];
int gJournaledCount = 0;

// The header image of the running key operation.
struct HeaderJournal {
  bool ImageTaken = false;
  FileblockRecord* Block = nullptr;
  int Section = 0;
  std::uint8_t Image[HeaderImageLength] = {};
  std::int32_t FirstSlotValue = RestoreHeaderOnly;
} gHeader;

void TakeImage(FileblockRecord& fb, int k) {
  EncodeHeaderImage(fb, k, gHeader.Image);
  gHeader.ImageTaken = true;
  gHeader.Block = &fb;
  gHeader.Section = k;
}

bool HaveImage(FileblockRecord& fb, int k) {
  return gHeader.ImageTaken && gHeader.Block == &fb && gHeader.Section == k;
}

}  // namespace

void ClearJournaledPages() {
  gJournaledCount = 0;
  gHeader.ImageTaken = false;
}

bool IsJournaled(FileblockRecord& fb, int k, std::int32_t page) {
  if (fb.Batch) {
    auto key = (static_cast<std::int64_t>(k) << 32) | static_cast<std::uint32_t>(page);
    return !fb.Batch->Journaled.insert(key).second;
  }
  for (int i = 0; i < gJournaledCount; ++i)
    if (gJournaled[i] == page) return true;
  if (gJournaledCount < JournalListRoom) gJournaled[gJournaledCount++] = page;
  return false;
}

namespace {

void EncodeHeaderRecord(int section, const std::uint8_t image[HeaderImageLength],
                        std::int32_t slotValue, std::uint8_t* record) {
  Put16(record, HeaderRecordTag);
  Put16(record + 2, static_cast<std::uint16_t>(section));
  std::memcpy(record + 4, image, HeaderImageLength);
  Put32(record + 30, slotValue);
}

}  // namespace

bool WriteHeaderRecord(FileblockRecord& fb, int section, const std::uint8_t image[HeaderImageLength],
                       std::int32_t slotValue) {
  std::uint8_t record[HeaderRecordLength];
  EncodeHeaderRecord(section, image, slotValue, record);
  fb.JournalUnsynced = true;
  WriteFile(fb.DialogFile, record, HeaderRecordLength);
  return EngineOk;
}

bool WriteRelinkOnly(FileblockRecord& fb, int section, std::int32_t slot, std::int32_t link) {
  std::uint8_t image[HeaderImageLength] = {};
  EncodeHeaderImage(fb, section, image);
  Put32(image, slot);
  image[RelinkMarkOffset] = RelinkOnlyMark;
  return WriteHeaderRecord(fb, section, image, link);
}

bool WriteRelinkRecords(FileblockRecord& fb, int section, std::int32_t slot, std::int32_t link,
                        const std::uint8_t image[HeaderImageLength], std::int32_t slotValue) {
  std::uint8_t relink[HeaderImageLength];
  std::memcpy(relink, image, HeaderImageLength);
  Put32(relink, slot);
  relink[RelinkMarkOffset] = RelinkOnlyMark;
  std::uint8_t records[2 * HeaderRecordLength];
  EncodeHeaderRecord(section, relink, link, records);
  EncodeHeaderRecord(section, image, slotValue, records + HeaderRecordLength);
  std::int32_t start = 0;
  FileSize(fb.DialogFile, start);  // the end, where the pair goes
  fb.JournalUnsynced = true;
  if (EngineOk) WriteFile(fb.DialogFile, records, sizeof records);
  if (!EngineOk && start > 0) {
    // A pair cut short would leave the rechaining record without the record that puts the
    // header back after it: the replay would chain a slot in use. Take the pair back off.
    KeepStatus failure(KeepStatus::Cleared);
    SeekFile(fb.DialogFile, start);
    if (EngineOk) WriteFile(fb.DialogFile, nullptr, 0);
  }
  return EngineOk;
}

bool CommitJournal(FileblockRecord& fb) {
  bool inPlace = true;
  FlushFile(fb.DialogFile, inPlace, false);
  if (EngineOk && !inPlace) {
    std::int32_t end = 0;
    FileSize(fb.DialogFile, end);  // the flush reopened the file: back to its end
  }
  if (EngineOk) fb.JournalUnsynced = false;
  return EngineOk;
}

bool CommitJournalIfUnsynced(FileblockRecord& fb) {
  return !fb.JournalUnsynced || CommitJournal(fb);
}

bool EndJournal(FileblockRecord& fb, bool& cut) {
  cut = false;
  SeekFile(fb.DialogFile, 1);
  if (EngineOk) WriteFile(fb.DialogFile, nullptr, 0);  // cuts the file here
  if (EngineOk) {
    cut = true;
    CommitJournal(fb);
  }
  return EngineOk;
}

bool EndJournal(FileblockRecord& fb) {
  bool cut = false;
  return EndJournal(fb, cut);
}

void BeginHeaderJournal(FileblockRecord& fb, int k) { TakeImage(fb, k); }

bool JournalHeaderOnce(FileblockRecord& fb, int k) {
  if (!HaveImage(fb, k)) TakeImage(fb, k);
  if (IsJournaled(fb, k, IndexHeaderMarker)) return EngineOk;
  gHeader.FirstSlotValue = RestoreHeaderOnly;
  return WriteHeaderRecord(fb, k, gHeader.Image, RestoreHeaderOnly);
}

bool JournalPageAllocation(FileblockRecord& fb, int k) {
  if (!HaveImage(fb, k)) TakeImage(fb, k);
  SectionDescriptor& s = fb.Section(k);
  if (!IsJournaled(fb, k, IndexHeaderMarker)) {
    gHeader.FirstSlotValue = s.TakenFromChain ? s.FreeHead : RestoreHeaderOnly;
    return WriteHeaderRecord(fb, k, gHeader.Image, gHeader.FirstSlotValue);
  }
  if (!s.TakenFromChain) return true;  // appended: restoring SlotCount frees it
  // In a batch the header record of this index may come from an earlier operation, whose
  // image is not this operation's: only the link goes in.
  if (fb.Batch)
    return !PageLinkNeedsRestoring(fb, k, LastTakenSlot()) ||
           WriteRelinkOnly(fb, k, LastTakenSlot(), s.FreeHead);
  return WriteRelinkRecords(fb, k, LastTakenSlot(), s.FreeHead, gHeader.Image,
                            gHeader.FirstSlotValue);
}

namespace {

enum class Replay { Record, EndOfFile, EndTag, Failed };

Replay Fail() {
  SetError(RepairFailed);
  return Replay::Failed;
}

// Where the replay has read up to in the dialog file.
std::int32_t gReplayed = 0;
// The replay put the data header back from a header record of the journal.
bool gDataHeaderRestored = false;

// Reads exactly n bytes; the end of the file (a short read there) finishes the journal. A
// short read of bytes the file holds is a read failure: the rest of the journal would be lost.
bool ReadJournal(FileblockRecord& fb, void* buffer, std::uint16_t n, Replay& outcome) {
  ReadExact(fb.DialogFile, buffer, n);
  if (EngineOk) {
    gReplayed += n;
    return true;
  }
  if (EngineError != FileReadError) {
    outcome = Fail();
    return false;
  }
  std::int32_t size = 0;
  ClearStatus();
  FileSize(fb.DialogFile, size);
  outcome = EngineOk && size < gReplayed + n ? Replay::EndOfFile : Fail();
  if (outcome == Replay::EndOfFile) SetError(FileReadError);
  return false;
}

Replay ReplayPage(FileblockRecord& fb, std::uint16_t items) {
  Replay outcome = Replay::Record;
  std::uint8_t record[MaxPageBytes];
  Put16(record, items);
  if (!ReadJournal(fb, record + 2, 2, outcome)) return outcome;
  KeyNumber k = Get16(record + 2);
  if (k < 1 || k > fb.IndexCount) return Fail();
  int keyLength = fb.Section(k).KeyLength;
  std::int32_t rest = 10 + items * (keyLength + 9);
  if (!ReadJournal(fb, record + 4, static_cast<std::uint16_t>(rest), outcome)) return outcome;
  IndexPage page;
  KeyNumber key = 0;
  std::int32_t number = 0;
  if (!ParseJournalPage(record, items, keyLength, page, key, number)) return Fail();
  if (number < 1 || number > fb.RowCount) return Fail();
  std::int32_t used = CompactPage(page, keyLength, record);
  WriteAt(fb.IndexFile, PagePosition(fb, k, number), used, record);
  return EngineOk ? Replay::Record : Fail();
}

Replay ReplayHeader(FileblockRecord& fb) {
  Replay outcome = Replay::Record;
  std::uint8_t record[HeaderRecordLength - 2];
  if (!ReadJournal(fb, record, sizeof record, outcome)) return outcome;
  int section = Get16(record);
  const std::uint8_t* image = record + 2;
  std::int32_t slotValue = Get32(record + 28);
  if (section > fb.IndexCount) return Fail();
  SectionDescriptor& s = fb.Section(section);
  if (slotValue == 0 || image[RelinkMarkOffset] == RelinkOnlyMark) {
    // Puts a link back and nothing else; the link 0 is a data record's FreeLink.
    std::int32_t slot = Get32(image);
    if (slot < 1 || slot > s.SlotCount || slotValue < -1 || slotValue > s.SlotCount ||
        (slotValue == 0 && section != 0))
      return Fail();
    std::uint8_t link[4];
    Put32(link, slotValue);
    WriteAt(SectionFile(fb, section), SlotPosition(fb, section, slot), 4, link);
    return EngineOk ? Replay::Record : Fail();
  }
  SectionDescriptor restored = s;
  if (section == 0) {
    DecodeDataHeader(image, restored);
    if (image[16] != fb.IndexCount) return Fail();
  } else {
    DecodeIndexHeader(image, restored);
  }
  if (restored.SlotLength != s.SlotLength) return Fail();
  // Counts beyond the file's 32-bit positions can only come from a damaged journal.
  if (restored.SlotCount < 0 || restored.FreeCount < 0 || !SlotInReach(fb, section, restored.SlotCount))
    return Fail();
  if (slotValue != RestoreHeaderOnly) {
    // The operation took this slot from the chain: write its link back and rechain it.
    std::int32_t taken = restored.FreeHead;
    if (taken < 1 || taken > s.SlotCount || slotValue < -1 || slotValue > s.SlotCount) return Fail();
    s.FreeHead = slotValue;
    if (!ReleaseSlot(fb, section, taken)) return Fail();
  }
  s.FreeHead = restored.FreeHead;
  s.FreeCount = restored.FreeCount;
  s.SlotCount = restored.SlotCount;
  s.SlotLength = restored.SlotLength;
  if (section == 0) {
    gDataHeaderRestored = true;
    WriteDataHeader(fb);
  } else {
    s.RootPage = restored.RootPage;
    s.AllowDuplicates = restored.AllowDuplicates;
    s.KeyCount = restored.KeyCount;
    WriteIndexHeader(fb, section);
  }
  if (!EngineOk) return Fail();
  s.HeaderChanged = false;
  return Replay::Record;
}

// A batch appends its records before its journal is durable, so a power cut can leave several
// of them behind the slots the restored header counts, the last one torn. They belong to no
// record; a part of a slot beyond the first slot after the last would make the file disagree
// with its header at the next open, so the file is cut back to whole slots. Only after the
// journal put the data header back: the bytes beyond its slots are then the interrupted
// operations' own.
void CutTornRecords(FileblockRecord& fb) {
  std::int32_t size = 0;
  FileSize(fb.DataFile, size);
  if (!EngineOk) return;
  const std::int64_t length = fb.RecordLength();
  const std::int64_t slots = std::int64_t{fb.Section(0).SlotCount} + 1;
  if (size % length == 0 || size < (slots + 1) * length) return;
  SeekFile(fb.DataFile, static_cast<std::int32_t>(size - size % length));
  if (EngineOk) WriteFile(fb.DataFile, nullptr, 0);
}

// Where a record starts in the dialog file, and its tag.
struct JournalRecord {
  std::int32_t At;
  std::uint16_t Tag;
};

// Reads the journal once from the front, finding where each whole record starts. The journal
// ends at the end of the file, inside a record cut short there, or at the end tag.
Replay ScanJournal(FileblockRecord& fb, std::vector<JournalRecord>& records) {
  Replay outcome = Replay::Record;
  std::uint8_t buffer[MaxPageBytes];
  for (;;) {
    std::int32_t at = gReplayed;
    if (!ReadJournal(fb, buffer, 2, outcome)) return outcome;
    std::uint16_t t = Get16(buffer);
    if (t >= 1 && t <= PageSize) {
      if (!ReadJournal(fb, buffer, 2, outcome)) return outcome;
      KeyNumber k = Get16(buffer);
      if (k < 1 || k > fb.IndexCount) return Fail();
      std::int32_t rest = 10 + t * (fb.Section(k).KeyLength + 9);
      if (!ReadJournal(fb, buffer, static_cast<std::uint16_t>(rest), outcome)) return outcome;
    } else if (t == HeaderRecordTag) {
      if (!ReadJournal(fb, buffer, HeaderRecordLength - 2, outcome)) return outcome;
    } else if (t == EndRecordTag) {
      return Replay::EndTag;
    } else if (t == 0) {
      return Replay::EndOfFile;  // bytes of the journal that never arrived
    } else {
      return Fail();
    }
    records.push_back({at, t});
  }
}

}  // namespace

bool RepairFileblock(FileblockRecord& fb) {
  if (fb.ReadOnly) {
    SetError(NoRepairReadOnly);
    return false;
  }
  ClearStatus();
  DropPages(&fb);
  for (int k = 1; k <= fb.IndexCount; ++k) fb.Section(k).PositionValid = false;
  const std::uint8_t reserved = 0;
  SeekFile(fb.DialogFile, 0);
  if (EngineOk) WriteFile(fb.DialogFile, &reserved, 1);
  if (!EngineOk) return Fail(), false;
  gReplayed = 1;
  gDataHeaderRestored = false;

  // The replay ends at the end of the file, and at a tag of 0 as well: a power cut can leave
  // holes of zeros where journal writes did not reach the disk while later ones did. That is
  // safe because no page or header reaches its file before the journal records before it are
  // durable: the bytes missing from the journal belong to changes that never reached the
  // files, so nothing after a hole needs undoing. A torn record at the end counts the same.
  std::vector<JournalRecord> records;
  if (ScanJournal(fb, records) == Replay::Failed) return false;
  for (auto r = records.rbegin(); r != records.rend(); ++r) {
    ClearStatus();
    SeekFile(fb.DialogFile, r->At + 2);
    if (!EngineOk) return Fail(), false;
    gReplayed = r->At + 2;
    Replay outcome = r->Tag == HeaderRecordTag ? ReplayHeader(fb) : ReplayPage(fb, r->Tag);
    if (outcome != Replay::Record) return Fail(), false;
  }

  // The journal may go only once what it restored is durable, however it ended.
  ClearStatus();
  if (gDataHeaderRestored) CutTornRecords(fb);
  if (EngineOk) WriteDataHeader(fb);
  if (EngineOk) FlushFile(fb.DataFile);
  if (EngineOk && fb.IndexCount > 0) FlushFile(fb.IndexFile);
  if (EngineOk) EndJournal(fb);
  if (!EngineOk) return Fail(), false;
  fb.Section(0).HeaderChanged = false;
  // Rows the interrupted operation appended may not all have reached the index file; the
  // restored page counts say how many rows are in use, so the next growth fills them again.
  fb.RowCount = 0;
  for (int k = 1; k <= fb.IndexCount; ++k) fb.RowCount = std::max(fb.RowCount, fb.Section(k).SlotCount);
  return true;
}

void FinishSaveModeOperation(FileblockRecord& fb, ErrorCode restoredCode) {
  if (fb.Batch) {
    // The journal stays open until the batch ends; a failure undoes the whole batch.
    if (EngineError == 0) return;
    DropBatch(fb);
  } else if (EngineError == 0) {
    KeepStatus outcome;  // a refusal without a code keeps its status
    bool cut = false;
    if (EndJournal(fb, cut)) return;
    outcome.Drop();
    // The journal is cut but the cut may not be durable (the system lost written data): the
    // operation has reached its files and nothing is left to undo it with. Its failure is
    // reported as it is, not as undone.
    if (cut) return;
  }
  // Either the operation failed or its journal could not be ended: a journal left behind
  // would undo the operation at the next open, so undo it now and say so.
  if (RepairFileblock(fb)) SetError(restoredCode);
}

}  // namespace tamblin
