/*
 * Fills the constant table through which the journal reaches the page buffer and the index's page
 * and header encodings. A page leaves as a record through EncodePage; a record comes back expanded
 * through DecodePage, summarised through NamePageRecord, or as a compact page image through
 * RestoreImage. No state is kept here: the buffer entries act on the shared PageBuffer.
 */
#include "index/page_cache_methods.h"

#include "engine/byte_order.h"
#include "engine/journal_records.h"
#include "index/index_journal.h"
#include "index/index_lifecycle.h"

namespace tamblin {

static_assert(PageRecord::MaxItems == PageSize && PageRecord::MaxKeyLength == MaxKeyLen,
              "a page record holds any page");
static_assert(PageRecord::EncodedLength(3, 10) == UsedPageBytes(3, 10) + JournalPageTrailerLength,
              "a page record is the compact page, then page number and LeftmostChild");
static_assert(MaxPageRecordLength == MaxPageBytes);

namespace {

bool AllZero(const std::uint8_t* from, const std::uint8_t* to) {
  for (; from < to; ++from)
    if (*from != 0) return false;
  return true;
}

// The bytes of a page record of `items` items and key length L that carry a value twice or
// none: the high half of LeftmostChild before the items and in the whole LeftmostChild after
// them, and each key's padding up to L, written as zeros.
bool PageBytesAgree(const std::uint8_t* record, int items, int keyLength) {
  const std::int32_t used = UsedPageBytes(items, keyLength);
  // The trailer starts with the page number, so LeftmostChild lies one 32-bit field further. For a
  // child of 0x00012345 the header's high half must be 1.
  const std::int32_t child = Get32(record + used + Fixed32Length);
  if (Get16(record + PageHeader::LeftmostChildAt + Fixed16Length) !=
      static_cast<std::uint16_t>(static_cast<std::uint32_t>(child) >> 16))
    return false;
  const std::uint8_t* item = record + PageHeader::EncodedLength;
  for (int i = 1; i <= items; ++i, item += ItemLength(keyLength)) {
    const int length = item[PageItem::KeyLengthAt];
    // The length is tested first, because one above keyLength would give AllZero an empty range,
    // which passes. With keyLength 10 and length 3, text bytes 3 to 9 must be zero.
    if (length > keyLength || !AllZero(item + PageItem::KeyTextAt + length, item + PageItem::KeyTextAt + keyLength))
      return false;
  }
  return true;
}

std::int32_t EncodePage(const IndexPage* page, int keyLength, KeyNumber key,
                        std::int32_t pageNumber, std::uint8_t* out) {
  return BuildJournalPage(*page, keyLength, key, pageNumber, out);
}

bool DecodePage(const std::uint8_t* in, int items, int keyLength, IndexPage* page,
                KeyNumber& key, std::int32_t& pageNumber) {
  return ParseJournalPage(in, items, keyLength, *page, key, pageNumber);
}

// Items out of order, or two that compare equal, still return true but clear InOrder. Without
// items the lowest and highest fields are left as the caller set them.
bool NamePageRecord(const std::uint8_t* record, int keyLength, bool allowDuplicates,
                    PageRecordNames& names) {
  const int items = Get16(record);
  IndexPage page;
  KeyNumber key = 0;
  if (!PageBytesAgree(record, items, keyLength) ||
      !ParseJournalPage(record, items, keyLength, page, key, names.PageNumber))
    return false;
  names.LeftmostChild = page.LeftmostChild;
  names.ItemCount = page.ItemCount;
  names.InOrder = true;
  for (int i = 1; i <= page.ItemCount; ++i) {
    const PageItem& item = page.Items[i];
    if (i == 1 || item.Ref < names.LowestRef) names.LowestRef = item.Ref;
    if (i == 1 || item.Ref > names.HighestRef) names.HighestRef = item.Ref;
    if (i == 1 || item.Child < names.LowestChild) names.LowestChild = item.Child;
    if (i == 1 || item.Child > names.HighestChild) names.HighestChild = item.Child;
    if (i > 1) {
      const PageItem& before = page.Items[i - 1];
      if (CompareKeys(before.Key, item.Key, before.Ref, item.Ref, allowDuplicates) >= 0)
        names.InOrder = false;
    }
  }
  return true;
}

// Expands the record and compacts it again, returning the compact length, or -1 when it does not
// parse. Unlike NamePageRecord, this does not check the doubled and padding bytes.
std::int32_t RestoreImage(const std::uint8_t* record, int keyLength, std::uint8_t* image,
                          std::int32_t& pageNumber) {
  IndexPage page;
  KeyNumber key = 0;
  if (!ParseJournalPage(record, Get16(record), keyLength, page, key, pageNumber)) return -1;
  return CompactPage(page, keyLength, image);
}

bool DecodeHeader(const std::uint8_t* image, SectionDescriptor& s) {
  DecodeIndexHeader(image, s);
  // The image is decoded into s before this test, so a false result does not leave s untouched.
  return image[IndexHeader::AllowDuplicatesAt] <= 1;
}

bool WriteChanges(Fileblock fb) { return FlushIndexes(fb, false); }

// JournalDurable lifts the marks that make WritePage commit first, so it must follow a durable
// journal. ForgetPages and ForgetIndex free slots without writing them, dropping unsaved changes.
constexpr PageCacheMethods Methods = {
    .WhichPage = WhichPage,
    .MarkAwaitingJournal = MarkAwaitingJournal,
    .JournalDurable = ClearJournalMarks,
    .ForgetPages = DropPages,
    .EncodePage = EncodePage,
    .DecodePage = DecodePage,
    .NamePageRecord = NamePageRecord,
    .RestoreImage = RestoreImage,
    .EncodeHeader = EncodeIndexHeader,
    .DecodeHeader = DecodeHeader,
    .WriteHeader = WriteIndexHeader,
    .ReadHeader = ReadIndexHeader,
    .ForgetIndex = DropCachedIndex,
    .WriteChanges = WriteChanges,
};

}  // namespace

const PageCacheMethods& IndexPageCache() { return Methods; }

}  // namespace tamblin
