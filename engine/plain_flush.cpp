#include "engine/plain_flush.h"

#include "engine/call_guard.h"
#include "engine/data_header.h"
#include "engine/page_cache.h"

namespace tamblin {

// A power cut must never leave the mark cleared over changes that did not reach the disk.
bool MakeChangesDurable(FileblockRecord& fb) {
  if (fb.IndexCount > 0) FlushFilesTogether(fb.DataFile, fb.IndexFile);
  else FlushFile(fb.DataFile);
  return EngineOk;
}

bool FlushChanges(FileblockRecord& fb) {
  if (PageCache().WriteChanges(&fb) && MakeChangesDurable(fb)) {
    SectionDescriptor& data = fb.Section(0);
    data.HeaderChanged = false;
    data.HeaderWritten = true;
    WriteDataHeader(fb);
    if (EngineOk) FlushFile(fb.DataFile);
    if (EngineOk) fb.ModifiedMarked = false;
  }
  return EngineOk;
}

}  // namespace tamblin
