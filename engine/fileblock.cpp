/*
 * Creates and frees the heap memory behind a Fileblock and keeps OpenList, the singly linked list
 * by which a handle is recognised as open. The record, its section table and its list node are
 * separate allocations, each made and given back by its own call. Registering neither fills nor
 * checks the record, and unregistering frees just the node, so the record itself stays allocated.
 */
#include "engine/fileblock.h"

#include "platform/heap.h"

namespace tamblin {

OpenListNode* OpenList = nullptr;

bool IsOpenFileblock(Fileblock fb) {
  for (OpenListNode* n = OpenList; n; n = n->Next)
    if (n->Block == fb) return true;
  return false;
}

// Reads through fb, so fb must point to a live record, unlike in IsOpenFileblock.
bool HasSignature(Fileblock fb) {
  return fb->Signature[0] == SignatureWord1 && fb->Signature[1] == SignatureWord2;
}

namespace {

// The section table is one block of IndexCount + 1 pointers; each descriptor is a block of
// its own.
std::size_t TableBytes(int indexCount) {
  // Section 0 is the data file, hence the extra entry: 2 indexes need 3 pointers.
  return sizeof(SectionDescriptor*) * static_cast<std::size_t>(indexCount + 1);
}

void ReleaseDescriptors(SectionDescriptor** table, int count) {
  for (int k = 0; k < count; ++k) platform::HeapPtr<SectionDescriptor>(table[k]).reset();
}

}  // namespace

void ReleaseSections(FileblockRecord& record) {
  if (!record.Sections) return;
  // Both sizes come from IndexCount, which must still hold the value AllocateSections stored.
  ReleaseDescriptors(record.Sections, record.IndexCount + 1);
  platform::HeapBlock::Adopt(record.Sections, TableBytes(record.IndexCount)).Release();
  record.Sections = nullptr;
}

void UnregisterFileblock(Fileblock fb) {
  for (OpenListNode** link = &OpenList; *link; link = &(*link)->Next) {
    if ((*link)->Block == fb) {
      // Takes ownership of the node, which is freed on return, after the link has been moved past
      // it.
      platform::HeapPtr<OpenListNode> node(*link);
      *link = node->Next;
      return;
    }
  }
}

bool AllocateSections(FileblockRecord& record, int indexCount) {
  platform::HeapBlock table;
  if (!table.Allocate(TableBytes(indexCount))) return false;
  auto** sections = static_cast<SectionDescriptor**>(table.Data());
  for (int k = 0; k <= indexCount; ++k) {
    platform::HeapPtr<SectionDescriptor> section = platform::HeapNew<SectionDescriptor>();
    if (!section) {
      // Entries 0 to k-1 are filled: a failure at k = 2 frees descriptors 0 and 1.
      ReleaseDescriptors(sections, k);
      return false;
    }
    sections[k] = section.release();
  }
  // The record is changed only once every descriptor exists.
  record.Sections = static_cast<SectionDescriptor**>(table.Detach());
  record.IndexCount = static_cast<std::uint8_t>(indexCount);
  return true;
}

FileblockRecord* AllocateFileblockRecord() {
  return platform::HeapNew<FileblockRecord>().release();
}

bool RegisterFileblock(Fileblock fb) {
  platform::HeapPtr<OpenListNode> node = platform::HeapNew<OpenListNode>();
  if (!node) return false;
  node->Block = fb;
  OpenListNode** tail = &OpenList;
  while (*tail) tail = &(*tail)->Next;
  *tail = node.release();
  return true;
}

}  // namespace tamblin
