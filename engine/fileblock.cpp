#include "engine/fileblock.h"

#include <new>

#include "platform/heap.h"

namespace tamblin {

OpenListNode* OpenList = nullptr;

bool IsOpenFileblock(Fileblock fb) {
  for (OpenListNode* n = OpenList; n; n = n->Next)
    if (n->Block == fb) return true;
  return false;
}

bool HasSignature(Fileblock fb) {
  return fb->Signature[0] == SignatureWord1 && fb->Signature[1] == SignatureWord2;
}

bool AllocateSections(FileblockRecord& record, int indexCount) {
  std::size_t tableBytes = sizeof(SectionDescriptor*) * (indexCount + 1);
  auto** table = static_cast<SectionDescriptor**>(platform::HeapAllocate(tableBytes));
  if (!table) return false;
  for (int k = 0; k <= indexCount; ++k) {
    void* p = platform::HeapAllocate(sizeof(SectionDescriptor));
    if (!p) {
      for (int j = 0; j < k; ++j) {
        table[j]->~SectionDescriptor();
        platform::HeapRelease(table[j], sizeof(SectionDescriptor));
      }
      platform::HeapRelease(table, tableBytes);
      return false;
    }
    table[k] = new (p) SectionDescriptor;
  }
  record.Sections = table;
  record.IndexCount = static_cast<std::uint8_t>(indexCount);
  return true;
}

void ReleaseSections(FileblockRecord& record) {
  if (!record.Sections) return;
  for (int k = 0; k <= record.IndexCount; ++k) {
    record.Sections[k]->~SectionDescriptor();
    platform::HeapRelease(record.Sections[k], sizeof(SectionDescriptor));
  }
  platform::HeapRelease(record.Sections, sizeof(SectionDescriptor*) * (record.IndexCount + 1));
  record.Sections = nullptr;
}

FileblockRecord* AllocateFileblockRecord() {
  void* p = platform::HeapAllocate(sizeof(FileblockRecord));
  return p ? new (p) FileblockRecord : nullptr;
}

void ReleaseFileblockRecord(FileblockRecord* record) {
  if (!record) return;
  record->~FileblockRecord();
  platform::HeapRelease(record, sizeof(FileblockRecord));
}

bool RegisterFileblock(Fileblock fb) {
  void* p = platform::HeapAllocate(sizeof(OpenListNode));
  if (!p) return false;
  auto* node = new (p) OpenListNode{nullptr, fb};
  OpenListNode** tail = &OpenList;
  while (*tail) tail = &(*tail)->Next;
  *tail = node;
  return true;
}

void UnregisterFileblock(Fileblock fb) {
  for (OpenListNode** link = &OpenList; *link; link = &(*link)->Next) {
    if ((*link)->Block == fb) {
      OpenListNode* node = *link;
      *link = node->Next;
      platform::HeapRelease(node, sizeof(OpenListNode));
      return;
    }
  }
}

}  // namespace tamblin
