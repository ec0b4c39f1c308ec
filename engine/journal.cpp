// Save mode's journal. Placeholder until the journal lands: header records and commits work,
// the repair is a stub.
#include "engine/journal.h"

#include <algorithm>
#include <cstring>

#include "engine/byte_order.h"
#include "engine/records.h"
#include "engine/status.h"
#include "index/index_header.h"
#include "index/page_buffer.h"

namespace tamblin {

namespace {

constexpr int JournalListRoom = 64;
std::int32_t gJournaled[JournalListRoom];
int gJournaledCount = 0;

}  // namespace

void ClearJournaledPages() { gJournaledCount = 0; }

bool IsJournaled(std::int32_t page) {
  for (int i = 0; i < gJournaledCount; ++i)
    if (gJournaled[i] == page) return true;
  if (gJournaledCount < JournalListRoom) gJournaled[gJournaledCount++] = page;
  return false;
}

bool WriteHeaderRecord(FileblockRecord& fb, int section, const std::uint8_t image[HeaderImageLength],
                       std::int32_t slotValue) {
  std::uint8_t record[HeaderRecordLength];
  Put16(record, HeaderRecordTag);
  Put16(record + 2, static_cast<std::uint16_t>(section));
  std::memcpy(record + 4, image, HeaderImageLength);
  Put32(record + 30, slotValue);
  WriteFile(fb.DialogFile, record, HeaderRecordLength);
  return EngineOk;
}

bool CommitJournal(FileblockRecord& fb) {
  bool inPlace = true;
  FlushFile(fb.DialogFile, inPlace, false);
  if (EngineOk && !inPlace) {
    std::int32_t end = 0;
    FileSize(fb.DialogFile, end);
  }
  return EngineOk;
}

bool EndJournal(FileblockRecord& fb) {
  SeekFile(fb.DialogFile, 1);
  if (EngineOk) WriteFile(fb.DialogFile, nullptr, 0);
  if (EngineOk) CommitJournal(fb);
  return EngineOk;
}

bool RepairFileblock(FileblockRecord& fb) {
  if (fb.ReadOnly) {
    SetError(10430);
    return false;
  }
  SetError(10180);
  return false;
}

void BeginHeaderJournal(FileblockRecord&, int) {}
bool JournalPageAllocation(FileblockRecord&, int) { return EngineOk; }
bool JournalHeaderOnce(FileblockRecord&, int) { return EngineOk; }

}  // namespace tamblin
