#include "engine/data_header.h"

#include <cstring>

#include "engine/byte_order.h"
#include "index/index_journal.h"

namespace tamblin {

void EncodeDataHeader(const FileblockRecord& fb, std::uint8_t modifiedMark,
                      std::uint8_t out[DataHeaderLength]) {
  const SectionDescriptor& d = *fb.Sections[0];
  Put32(out + 0, d.FreeHead);
  Put32(out + 4, d.FreeCount);
  Put32(out + 8, d.SlotCount);
  Put32(out + 12, d.SlotLength);
  Put32(out + 16, fb.IndexCount);
  out[20] = modifiedMark;
}

std::uint8_t DecodeDataHeader(const std::uint8_t in[DataHeaderLength], SectionDescriptor& data) {
  data.FreeHead = Get32(in + 0);
  data.FreeCount = Get32(in + 4);
  data.SlotCount = Get32(in + 8);
  data.SlotLength = Get32(in + 12);
  return in[16];
}

void WriteDataHeader(FileblockRecord& fb) {
  std::uint8_t header[DataHeaderLength];
  EncodeDataHeader(fb, fb.RebuildNeeded ? 1 : 0, header);
  WriteAt(fb.DataFile, 0, DataHeaderLength, header);
}

void EncodeHeaderImage(const FileblockRecord& fb, int section, std::uint8_t out[HeaderImageLength]) {
  std::memset(out, 0, HeaderImageLength);
  if (section == 0) EncodeDataHeader(fb, 0, out);
  else EncodeIndexHeader(*fb.Sections[section], out);
}

}  // namespace tamblin
