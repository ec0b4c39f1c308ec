#include "index/index_header.h"

#include <cstring>

#include "engine/byte_order.h"
#include "engine/status.h"

namespace tamblin {

void EncodeIndexHeader(const SectionDescriptor& s, std::uint8_t out[IndexHeaderLength]) {
  Put32(out + 0, s.FreeHead);
  Put32(out + 4, s.FreeCount);
  Put32(out + 8, s.SlotCount);
  Put32(out + 12, s.SlotLength);
  Put32(out + 16, s.RootPage);
  out[20] = s.AllowDuplicates ? 1 : 0;
  out[21] = 0;
  Put32(out + 22, s.KeyCount);
}

void DecodeIndexHeader(const std::uint8_t in[IndexHeaderLength], SectionDescriptor& s) {
  s.FreeHead = Get32(in + 0);
  s.FreeCount = Get32(in + 4);
  s.SlotCount = Get32(in + 8);
  s.SlotLength = Get32(in + 12);
  s.RootPage = Get32(in + 16);
  s.AllowDuplicates = in[20] != 0;
  s.KeyCount = Get32(in + 22);
}

void ReadIndexHeader(FileblockRecord& fb, int k) {
  std::uint8_t header[IndexHeaderLength];
  ReadAt(fb.IndexFile, fb.Sections[k]->SectionOffset, IndexHeaderLength, header);
  if (EngineOk) DecodeIndexHeader(header, *fb.Sections[k]);
}

void WriteIndexHeader(FileblockRecord& fb, int k) {
  std::uint8_t header[IndexHeaderLength];
  EncodeIndexHeader(*fb.Sections[k], header);
  WriteAt(fb.IndexFile, fb.Sections[k]->SectionOffset, IndexHeaderLength, header);
}

}  // namespace tamblin
