// What the save-mode journal asks of whoever caches index pages, as a table of methods.
//
// The journal writes the before-images of index headers and pages and puts them back, but the
// form of a page and of an index header, and the buffer that holds the pages, belong to the
// index. The index fills this table in (index/page_cache_methods.h) and the start-up installs
// it (fileblock/startup.cpp: when the library is loaded, and at every InitEngine), as a table
// of file services is installed; the engine reaches the index through it alone.
#pragma once

#include <cstdint>

#include "engine/data_header.h"
#include "engine/fileblock.h"
#include "engine/types.h"

namespace tamblin {

// An index page as the page buffer holds it; only the index looks inside.
struct IndexPage;

// Which page of which index a buffered page is, for its journal record.
struct BufferedPage {
  FileblockRecord* Owner = nullptr;
  KeyNumber Key = 0;
  std::int32_t Number = 0;
};

// What a page record names, for the journal's checks (engine/journal_checks.h): its page, its
// children and its references, and whether its items are in the index's order.
struct PageRecordNames {
  std::int32_t PageNumber = 0;
  std::int32_t LeftmostChild = 0;
  int ItemCount = 0;
  // Over its items (meaningless without items).
  RecordRef LowestRef = 0;
  RecordRef HighestRef = 0;
  std::int32_t LowestChild = 0;
  std::int32_t HighestChild = 0;
  // Ascending keys, equal ones (with duplicates only) by reference.
  bool InOrder = true;
};

struct PageCacheMethods {
  // ---- the pages in the buffer ----
  BufferedPage (*WhichPage)(const IndexPage* page);
  // The page's before-image is in its Fileblock's journal, which is not durable yet: the
  // buffer makes the journal durable before it writes the page back.
  void (*MarkAwaitingJournal)(IndexPage* page);
  // fb's journal is durable: the marks of fb's pages go (a null fb: every mark).
  void (*JournalDurable)(Fileblock fb);
  // Forgets fb's pages without writing any of them.
  void (*ForgetPages)(Fileblock fb);

  // ---- a page in the journal's form (engine/journal_records.h, PageRecord) ----
  // Writes the record of `page` of index `key` with key length keyLength; returns its length.
  std::int32_t (*EncodePage)(const IndexPage* page, int keyLength, KeyNumber key,
                             std::int32_t pageNumber, std::uint8_t* out);
  // Reads a record of `items` items back into page; false when a key is longer than keyLength.
  bool (*DecodePage)(const std::uint8_t* in, int items, int keyLength, IndexPage* page,
                     KeyNumber& key, std::int32_t& pageNumber);
  // Reads a whole record (tag first) for the journal's checks: false when its bytes disagree
  // with themselves (the two copies of LeftmostChild's high half, key padding that is not
  // zeros) or a key is longer than keyLength.
  bool (*NamePageRecord)(const std::uint8_t* record, int keyLength, bool allowDuplicates,
                         PageRecordNames& names);
  // The image a record restores: the page as the index file holds it, into `image` (room for
  // the longest record); returns its length and gives the page number, or -1 when the record
  // does not decode.
  std::int32_t (*RestoreImage)(const std::uint8_t* record, int keyLength, std::uint8_t* image,
                               std::int32_t& pageNumber);

  // ---- an index header in the journal's form (HeaderImageLength bytes) ----
  void (*EncodeHeader)(const SectionDescriptor& s, std::uint8_t* image);
  // False when a byte holds a value the index never writes (the duplicates flag beyond 1);
  // every field is read all the same.
  bool (*DecodeHeader)(const std::uint8_t* image, SectionDescriptor& s);
  // Writes the header of index k from its descriptor to the index file.
  void (*WriteHeader)(FileblockRecord& fb, int k);

  // ---- a Fileblock shared with other programs (engine/shared_fileblock.h) ----
  // Reads the header of index k from the index file into its descriptor.
  void (*ReadHeader)(FileblockRecord& fb, int k);
  // Forgets what fb caches of index k (its pages and its position) without writing anything.
  void (*ForgetIndex)(Fileblock fb, int k);
  // Writes fb's changed pages and index headers; returns EngineOk.
  bool (*WriteChanges)(Fileblock fb);
};

// The table in use; installed before the first journal record is written or read.
void InstallPageCache(const PageCacheMethods& methods);
const PageCacheMethods& PageCache();

}  // namespace tamblin
