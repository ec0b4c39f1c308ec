/*
 * Converts between section 0's descriptor in memory and the 21 header bytes at the start of the
 * data file. DataHeader is the step between the two: writing goes through Of, EncodeTo and
 * WriteAt, reading through DecodeFrom and ApplyTo. The descriptor takes no IndexCount, so
 * DecodeDataHeader returns it to its caller.
 */
#include "engine/data_header.h"

#include <cstring>

#include "engine/page_cache.h"

namespace tamblin {

void DataHeader::EncodeTo(std::uint8_t* out) const {
  Put32(out + FreeHeadAt, FreeHead);
  Put32(out + FreeCountAt, FreeCount);
  Put32(out + SlotCountAt, SlotCount);
  Put32(out + RecordLengthAt, RecordLength);
  Put32(out + IndexCountAt, IndexCount);
  // Must follow the 32-bit IndexCount, which has just put zeros into bytes 17..19; the other way
  // round the stamp at 17 would be wiped out.
  out[JournalStampAt] = JournalStamp;
  out[ModifiedMarkAt] = ModifiedMark;
}

void DataHeader::DecodeFrom(const std::uint8_t* in) {
  FreeHead = Get32(in + FreeHeadAt);
  FreeCount = Get32(in + FreeCountAt);
  SlotCount = Get32(in + SlotCountAt);
  RecordLength = Get32(in + RecordLengthAt);
  IndexCount = in[IndexCountAt];
  JournalStamp = in[JournalStampAt];
  ModifiedMark = in[ModifiedMarkAt];
}

DataHeader DataHeader::Of(const FileblockRecord& fb, std::uint8_t modifiedMark) {
  const SectionDescriptor& d = *fb.Sections[0];
  DataHeader h;
  h.FreeHead = d.FreeHead;
  h.FreeCount = d.FreeCount;
  h.SlotCount = d.SlotCount;
  h.RecordLength = d.SlotLength;
  h.IndexCount = fb.IndexCount;
  h.ModifiedMark = modifiedMark;
  return h;
}

void DataHeader::ApplyTo(SectionDescriptor& data) const {
  data.FreeHead = FreeHead;
  data.FreeCount = FreeCount;
  data.SlotCount = SlotCount;
  data.SlotLength = RecordLength;
}

void WriteDataHeader(FileblockRecord& fb) {
  std::uint8_t header[DataHeader::EncodedLength];
  DataHeader h = DataHeader::Of(fb, fb.RebuildNeeded ? DataHeader::ModifiedMarkSet : DataHeader::ModifiedMarkClear);
  // Of leaves the stamp at 0, which is what goes out outside save mode.
  if (fb.SaveMode) h.JournalStamp = fb.JournalStamp;
  h.EncodeTo(header);
  WriteAt(fb.DataFile, 0, DataHeader::EncodedLength, header);
}

void WriteModifiedMark(FileblockRecord& fb) {
  const std::uint8_t mark = DataHeader::ModifiedMarkSet;
  // The chain and the counts in the file stay as last written.
  WriteAt(fb.DataFile, DataHeader::ModifiedMarkAt, Fixed8Length, &mark);
}

std::uint8_t DecodeDataHeader(const std::uint8_t in[DataHeader::EncodedLength], SectionDescriptor& data) {
  DataHeader h;
  h.DecodeFrom(in);
  h.ApplyTo(data);
  return h.IndexCount;
}

void EncodeHeaderImage(const FileblockRecord& fb, int section, std::uint8_t out[HeaderImageLength]) {
  // The data header fills 21 of the 26 bytes, so bytes 21..25 keep these zeros.
  std::memset(out, 0, HeaderImageLength);
  if (section == 0) DataHeader::Of(fb, DataHeader::ModifiedMarkClear).EncodeTo(out);
  else PageCache().EncodeHeader(*fb.Sections[section], out);
}

}  // namespace tamblin
