// The listing "fbtool dump --records" writes and "fbtool load" reads back:
//
//   fileblock: record length 40, slots 3, keys 5 10d
//   index 1: key length 5, duplicates no, keys 2
//             2  "Jones"
//             1  "Smith"
//   index 2: ...
//   records: 2 in use, 1 free
//             1  "\x00\x00\x00\x00Smith..."
//             2  "\x00\x00\x00\x00Jones..."
//   free chain: 3
//
// The header line gives the record length, the slot count and the key layout (KEYLEN[d] a
// index, "none" for none); records are whole slots, their 4-byte FreeLink first; the free
// chain lists the free slots from its head. Keys and records are quoted as Quoted writes.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/key_builder.h"

namespace tamblin::tool {

struct DumpHeader {
  std::int32_t RecordLength = 0;
  std::int32_t Slots = 0;
  std::vector<KeyBuilder> Keys;  // key length and duplicates of each index
};

std::string DumpHeaderLine(const DumpHeader& header);
std::string IndexSectionLine(int number, int keyLength, bool duplicates, std::int64_t keys);
// "  REF  QUOTED", the form of an index entry and of a record.
std::string EntryLine(std::int32_t ref, std::string_view bytes);
std::string RecordsSectionLine(std::int64_t inUse, std::int64_t free);
std::string FreeChainLine(const std::vector<std::int32_t>& chain);

// A listing read back: what a Fileblock needs to be made again as it was.
struct DumpListing {
  DumpHeader Header;
  std::vector<std::vector<std::pair<std::int32_t, std::string>>> Entries;  // per index, in order
  std::vector<std::pair<std::int32_t, std::string>> Records;               // in the listing's order
  std::vector<std::int32_t> FreeChain;                                     // from its head
};

// Reads and checks a whole listing: the refs within 1..slots and given once, every record
// of the record length, every index section in order with keys no longer than its key
// length. False with "line N: reason" in `error`.
bool ReadDumpListing(std::istream& in, DumpListing& listing, std::string& error);

}  // namespace tamblin::tool
