/*
 * Turns header, page and end records into their journal bytes and back. Header and end records are
 * laid out here field by field, while page records go through PageCache, which knows the form of a
 * page.
 */
#include "engine/journal_records.h"

#include <cstring>

#include "engine/byte_order.h"

namespace tamblin {

HeaderRecord HeaderRecord::Relink(int section, const std::uint8_t image[HeaderImageLength],
                                  std::int32_t slot, std::int32_t link) {
  HeaderRecord r;
  r.Section = static_cast<std::uint16_t>(section);
  std::memcpy(r.Image, image, HeaderImageLength);
  // Has to follow the copy, which would otherwise overwrite the slot. For slot 7 and link 3 the
  // replay writes 3 into slot 7.
  Put32(r.Image, slot);
  r.Image[RelinkMarkOffset] = RelinkOnlyMark;
  r.SlotValue = link;
  return r;
}

bool HeaderRecord::RelinkOnly() const {
  return SlotValue == 0 || Image[RelinkMarkOffset] == RelinkOnlyMark;
}

std::int32_t HeaderRecord::NamedSlot() const { return Get32(Image); }

void HeaderRecord::EncodeTo(std::uint8_t out[EncodedLength]) const {
  Put16(out, Tag);
  Put16(out + SectionAt, Section);
  std::memcpy(out + ImageAt, Image, HeaderImageLength);
  Put32(out + SlotValueAt, SlotValue);
}

void HeaderRecord::DecodeFrom(const std::uint8_t in[EncodedLength]) {
  Section = Get16(in + SectionAt);
  std::memcpy(Image, in + ImageAt, HeaderImageLength);
  SlotValue = Get32(in + SlotValueAt);
}

std::int32_t PageRecord::EncodeTo(std::uint8_t* out) const {
  return PageCache().EncodePage(Page, KeyLength, Key, PageNumber, out);
}

bool PageRecord::DecodeFrom(const std::uint8_t* in) {
  // The tag doubles as the item count handed to the decoder.
  return PageCache().DecodePage(in, Get16(in), KeyLength, Page, Key, PageNumber);
}

// Needs only the head, so a reader can find the key length and then the rest: 3 items with 20-byte
// keys make 101 bytes, 97 of them after the head.
KeyNumber PageRecord::KeyNumberOf(const std::uint8_t head[HeadLength]) {
  return Get16(head + TagBytes);
}

void EndRecord::EncodeTo(std::uint8_t out[EncodedLength]) const { Put16(out, Tag); }

}  // namespace tamblin
