/*
 * Moves an index's header between its section descriptor in memory and its fixed-length image in
 * the index file. Both directions pass through an IndexHeader value, so the byte layout and the
 * descriptor's fields meet only there. File errors are left in the engine status for the caller to
 * test.
 */
#include "index/index_header.h"

#include "engine/call_guard.h"

namespace tamblin {

void IndexHeader::EncodeTo(std::uint8_t* out) const {
  Put32(out + FreeHeadAt, FreeHead);
  Put32(out + FreeCountAt, FreeCount);
  Put32(out + SlotCountAt, SlotCount);
  Put32(out + PageLengthAt, PageLength);
  Put32(out + RootPageAt, RootPage);
  out[AllowDuplicatesAt] = AllowDuplicates ? 1 : 0;
  // Callers may pass an uninitialised buffer, as WriteIndexHeader does; without this store a stray
  // stack byte would reach the file.
  out[ReservedAt] = 0;
  Put32(out + KeyCountAt, KeyCount);
}

void IndexHeader::DecodeFrom(const std::uint8_t* in) {
  FreeHead = Get32(in + FreeHeadAt);
  FreeCount = Get32(in + FreeCountAt);
  SlotCount = Get32(in + SlotCountAt);
  PageLength = Get32(in + PageLengthAt);
  RootPage = Get32(in + RootPageAt);
  // Any nonzero byte reads as true, though EncodeTo writes only 1.
  AllowDuplicates = in[AllowDuplicatesAt] != 0;
  KeyCount = Get32(in + KeyCountAt);
}

IndexHeader IndexHeader::Of(const SectionDescriptor& s) {
  IndexHeader h;
  h.FreeHead = s.FreeHead;
  h.FreeCount = s.FreeCount;
  h.SlotCount = s.SlotCount;
  h.PageLength = s.SlotLength;
  h.RootPage = s.RootPage;
  h.AllowDuplicates = s.AllowDuplicates;
  h.KeyCount = s.KeyCount;
  return h;
}

void IndexHeader::ApplyTo(SectionDescriptor& s) const {
  s.FreeHead = FreeHead;
  s.FreeCount = FreeCount;
  s.SlotCount = SlotCount;
  s.SlotLength = PageLength;
  s.RootPage = RootPage;
  s.AllowDuplicates = AllowDuplicates;
  s.KeyCount = KeyCount;
}

void EncodeIndexHeader(const SectionDescriptor& s, std::uint8_t out[IndexHeader::EncodedLength]) {
  IndexHeader::Of(s).EncodeTo(out);
}

void DecodeIndexHeader(const std::uint8_t in[IndexHeader::EncodedLength], SectionDescriptor& s) {
  IndexHeader h;
  h.DecodeFrom(in);
  h.ApplyTo(s);
}

// SectionOffset must be set beforehand, since the header does not carry it: after sections of 1000
// and 1400 bytes, index 3's header is at 2400.
void ReadIndexHeader(FileblockRecord& fb, int k) {
  std::uint8_t header[IndexHeader::EncodedLength];
  ReadAt(fb.IndexFile, fb.Sections[k]->SectionOffset, IndexHeader::EncodedLength, header);
  // After a failed read the buffer may hold garbage, so the descriptor keeps its old values.
  if (EngineOk) DecodeIndexHeader(header, *fb.Sections[k]);
}

void WriteIndexHeader(FileblockRecord& fb, int k) {
  std::uint8_t header[IndexHeader::EncodedLength];
  EncodeIndexHeader(*fb.Sections[k], header);
  WriteAt(fb.IndexFile, fb.Sections[k]->SectionOffset, IndexHeader::EncodedLength, header);
}

}  // namespace tamblin
