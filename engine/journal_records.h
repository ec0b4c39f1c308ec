// The records of the save-mode journal, one small type each.
//
// The dialog file of a Fileblock in save mode is one reserved byte followed by records, each
// starting with a 2-byte tag that says what follows:
//   1..62   a page record, the tag being the page's item count
//   1000    a header record
//   2000    the end record, a tag alone (the network shape of the dialog file)
// Integers are little-endian (engine/byte_order.h). Every record must be harmless on its own,
// since a power cut can keep any of those not yet durable: see engine/journal.cpp.
#pragma once

#include <cstdint>

#include "engine/byte_order.h"
#include "engine/data_header.h"
#include "engine/page_cache.h"  // IndexPage, the page in the journal's form
#include "engine/types.h"

namespace tamblin {

// Every record starts with its tag.
constexpr std::int32_t RecordTagBytes = Fixed16Length;

// The slot value of a header record that only puts the header back.
constexpr std::int32_t RestoreHeaderOnly = -2;
// Byte 21 of a header image is not part of either header. A header record carrying this mark
// there only writes its slot value back as the link of the slot its image names as FreeHead,
// and leaves the header alone; so does a slot value of 0, which no free chain holds and which
// only DeleteRecord writes, to restore the FreeLink of a record in use.
constexpr int RelinkMarkOffset = 21;
constexpr std::uint8_t RelinkOnlyMark = 1;

// Header record: the before-image of a section header and a slot link to put back.
//   offset  size  field
//      0      2   tag, 1000
//      2      2   section: 0 the data file, k index k
//      4     26   the header's image (EncodeHeaderImage); its first 4 bytes are FreeHead
//     30      4   slot value: RestoreHeaderOnly, or the link to write back into the slot the
//                 image names as FreeHead, which the replay then chains again
// A relink record carries RelinkOnlyMark at image byte RelinkMarkOffset (or slot value 0): it
// writes the slot value into that slot and leaves the header alone.
struct HeaderRecord {
  static constexpr std::uint16_t Tag = 1000;
  static constexpr std::int32_t TagBytes = RecordTagBytes;
  static constexpr std::int32_t SectionAt = TagBytes;
  static constexpr std::int32_t ImageAt = SectionAt + Fixed16Length;
  static constexpr std::int32_t SlotValueAt = ImageAt + HeaderImageLength;
  static constexpr std::int32_t EncodedLength = SlotValueAt + Fixed32Length;

  std::uint16_t Section = 0;
  std::uint8_t Image[HeaderImageLength] = {};
  std::int32_t SlotValue = RestoreHeaderOnly;

  // The relink record for `slot` and `link`, on an image of the section's header.
  static HeaderRecord Relink(int section, const std::uint8_t image[HeaderImageLength],
                             std::int32_t slot, std::int32_t link);
  [[nodiscard]] bool RelinkOnly() const;
  // The slot the image names: the one to rechain, or for a relink record the one to relink.
  std::int32_t NamedSlot() const;

  void EncodeTo(std::uint8_t out[EncodedLength]) const;
  // `in` holds the whole record, tag included (the tag is not checked).
  void DecodeFrom(const std::uint8_t in[EncodedLength]);
};
static_assert(HeaderRecord::EncodedLength == 34, "the header record's size is part of the format");

// Page record: the before-image of an index page. n is the page's item count, L the key
// length of index k; the first 6 + n * (L + 9) bytes are the page as the index file holds it
// (CompactPage) with the key number over the low half of its LeftmostChild.
//   offset       size       field
//      0           2        tag: n, 1..62
//      2           2        key number k
//      4           2        the high half of LeftmostChild
//      6       n * (L + 9)  the items, ItemBytes(L) bytes each, as in the index file
//    6 + ...       4        page number
//   10 + ...       4        LeftmostChild, whole
// A reader takes the tag and the key number first (HeadLength), which give the length of the
// rest.
struct PageRecord {
  static constexpr std::int32_t TagBytes = RecordTagBytes;
  static constexpr std::int32_t KeyNumberBytes = Fixed16Length;
  static constexpr std::int32_t ChildHighBytes = Fixed16Length;
  static constexpr std::int32_t PageNumberBytes = Fixed32Length;
  static constexpr std::int32_t ChildBytes = Fixed32Length;
  static constexpr std::int32_t HeadLength = TagBytes + KeyNumberBytes;
  // An item: its Ref, its Child, the key's length byte and L bytes of key text.
  static constexpr std::int32_t ItemBytes(int keyLength) {
    return Fixed32Length + Fixed32Length + Fixed8Length + keyLength;
  }
  // A page holds at most 62 items, a key at most 30 bytes (index/page_cache_methods.cpp holds
  // these to the index's own constants).
  static constexpr int MaxItems = 62;
  static constexpr int MaxKeyLength = 30;

  static constexpr std::int32_t EncodedLength(int items, int keyLength) {
    return HeadLength + ChildHighBytes + items * ItemBytes(keyLength) + PageNumberBytes +
           ChildBytes;
  }
  // What follows the head.
  static constexpr std::int32_t RestLength(int items, int keyLength) {
    return EncodedLength(items, keyLength) - HeadLength;
  }
  [[nodiscard]] static bool IsPageTag(std::uint16_t tag) { return tag >= 1 && tag <= MaxItems; }

  KeyNumber Key = 0;
  std::int32_t PageNumber = 0;
  int KeyLength = 0;          // of index Key: the width of the items
  IndexPage* Page = nullptr;  // read by EncodeTo, filled by DecodeFrom

  // Writes EncodedLength(Page->ItemCount, KeyLength) bytes and returns that length.
  std::int32_t EncodeTo(std::uint8_t* out) const;
  // `in` holds the whole record, tag included, and KeyLength is set to the key length of the
  // index the record names (KeyNumberOf its head). False (Page undefined) when the tag does
  // not match, or the page holds a key longer than KeyLength.
  [[nodiscard]] bool DecodeFrom(const std::uint8_t* in);
  static KeyNumber KeyNumberOf(const std::uint8_t head[HeadLength]);
};

// The longest page record, the room a reader needs.
constexpr std::int32_t MaxPageRecordLength =
    PageRecord::EncodedLength(PageRecord::MaxItems, PageRecord::MaxKeyLength);

// End record: the tag alone.
struct EndRecord {
  static constexpr std::uint16_t Tag = 2000;
  static constexpr std::int32_t EncodedLength = RecordTagBytes;
  void EncodeTo(std::uint8_t out[EncodedLength]) const;
};

}  // namespace tamblin
