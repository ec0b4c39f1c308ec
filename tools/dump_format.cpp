/*
 * Writes the lines of a text listing of a record file, and reads a listing back, stopping at the
 * first line that does not fit. ReadDumpListing parses the header, then passes each nonblank line
 * to a ListingReader. Its section state only moves forward, from indexes to records to free chain,
 * and its set of slots already given catches one named twice. A final check fills in the slots no
 * line named. Writers and reader share the wording of the lines, so a change to one side needs the
 * same change on the other.
 */
#include "tools/dump_format.h"

#include <iomanip>
#include <set>
#include <sstream>

#include "engine/data_header.h"
#include "tamblin.h"
#include "tools/hex.h"
#include "tools/numbers.h"

namespace tamblin::tool {

namespace {

// "\r" is included so that a listing with "\r\n" line ends reads like one with "\n".
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// substr cuts the count to what is there, so an `s` shorter than the prefix compares unequal
// instead of being read past its end.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Reads "FIXED NUMBER" at the front of `s`, leaving the rest in `s`.
bool TakeNumber(std::string_view& s, std::string_view fixed, std::int64_t& number) {
  if (!StartsWith(s, fixed)) return false;
  // From here on a failure leaves `s` shortened, so a caller that still needs the text must pass a
  // copy, as ListingReader::Line does.
  s.remove_prefix(fixed.size());
  std::size_t end = 0;
  while (end < s.size() && (s[end] == '-' || (s[end] >= '0' && s[end] <= '9'))) ++end;
  auto v = ParseDecimal(s.substr(0, end));
  if (!v) return false;
  number = *v;
  s.remove_prefix(end);
  return true;
}

// Takes the fixed parts in order, then one word per key. The line must come in trimmed: "keys"
// with nothing after it then lacks its closing blank and is refused by the first check.
bool ParseHeader(std::string_view line, DumpHeader& header, std::string& error) {
  std::string_view s = line;
  std::int64_t length = 0, slots = 0;
  if (!TakeNumber(s, "fileblock: record length ", length) || !TakeNumber(s, ", slots ", slots) ||
      !StartsWith(s, ", keys ")) {
    error = "not a dump --records listing: its first line is not \"fileblock: record length N, slots N, keys ...\"";
    return false;
  }
  // 7 is the length of ", keys ".
  s.remove_prefix(7);
  // Both numbers are checked as 64-bit values, before the casts below narrow them.
  if (length < MinRecordLength || length > 65535) {
    error = "record length " + std::to_string(length) + " outside " + std::to_string(MinRecordLength) + "..65535";
    return false;
  }
  if (slots < 0 || slots > INT32_MAX) {
    error = "bad slot count " + std::to_string(slots);
    return false;
  }
  header.RecordLength = static_cast<std::int32_t>(length);
  header.Slots = static_cast<std::int32_t>(slots);
  header.Keys.clear();
  if (Trim(s) == "none") return true;
  std::istringstream words{std::string(s)};
  for (std::string word; words >> word;) {
    KeyBuilder key;
    if (!ParseKeyDescription(word, key, error)) return false;
    if (key.KeyLength < 1 || key.KeyLength > MaxKeyLen) {
      error = "key length of \"" + word + "\" outside 1..30";
      return false;
    }
    header.Keys.push_back(key);
  }
  if (header.Keys.empty() || header.Keys.size() > MaxIndexes) {
    error = "the key layout needs 1..100 key lengths, or \"none\"";
    return false;
  }
  return true;
}

// "REF QUOTED".
bool ParseEntry(std::string_view line, std::int32_t& ref, std::string& bytes) {
  std::string_view s = Trim(line);
  // The first blank ends the number: `12  "ab"` splits into `12` and `"ab"`, and the Trim below
  // drops the padding between them.
  std::size_t end = s.find_first_of(" \t");
  if (end == std::string_view::npos) return false;
  auto number = ParseNumber<std::int32_t>(s.substr(0, end));
  auto text = FromQuoted(Trim(s.substr(end)));
  // The outputs are written only once both halves have parsed.
  if (!number || !text) return false;
  ref = *number;
  bytes = std::move(*text);
  return true;
}

}  // namespace

// Gives the form ParseHeader reads. For record length 100, 50 slots and keys of 10 with duplicates
// and 4 without: "fileblock: record length 100, slots 50, keys 10d 4".
std::string DumpHeaderLine(const DumpHeader& header) {
  std::string line = "fileblock: record length " + std::to_string(header.RecordLength) + ", slots " +
                     std::to_string(header.Slots) + ", keys";
  if (header.Keys.empty()) line += " none";
  for (const KeyBuilder& k : header.Keys)
    line += " " + std::to_string(k.KeyLength) + (k.AllowDuplicates ? "d" : "");
  return line;
}

// The key count has to stay last: the reader compares everything before it with the header's
// layout.
std::string IndexSectionLine(int number, int keyLength, bool duplicates, std::int64_t keys) {
  return "index " + std::to_string(number) + ": key length " + std::to_string(keyLength) + ", duplicates " +
         (duplicates ? "yes" : "no") + ", keys " + std::to_string(keys);
}

std::string EntryLine(std::int32_t ref, std::string_view bytes) {
  std::ostringstream line;
  // Ten columns hold the largest 32-bit number, 2147483647, so the texts line up for every ref
  // that is not negative; ParseEntry trims the padding away.
  line << "  " << std::setw(10) << ref << "  " << Quoted(bytes);
  return line.str();
}

// The counts are for the human reader; ListingReader looks only at the "records: " in front.
std::string RecordsSectionLine(std::int64_t inUse, std::int64_t free) {
  return "records: " + std::to_string(inUse) + " in use, " + std::to_string(free) + " free";
}

// Keeps the order of the chain, which the reader restores as it stands.
std::string FreeChainLine(const std::vector<std::int32_t>& chain) {
  std::string line = "free chain:";
  if (chain.empty()) line += " none";
  for (std::int32_t slot : chain) line += " " + std::to_string(slot);
  return line;
}

namespace {

// The lines of a listing after its header, one at a time: each answers "" or why the line
// is refused.
class ListingReader {
 public:
  // The header must be filled in already: each of its keys gets an empty entry list here, which
  // makes Entries[index_ - 1] valid later. Records and FreeChain are not cleared, only appended
  // to. The reader holds references, so the listing must outlive it.
  explicit ListingReader(DumpListing& listing) : listing_(listing), header_(listing.Header) {
    listing_.Entries.assign(header_.Keys.size(), {});
  }

  std::string Line(std::string_view s) {
    std::int64_t number = 0;
    // TakeNumber eats from this copy, as IndexLine needs the whole line for its comparison.
    std::string_view rest = s;
    if (TakeNumber(rest, "index ", number)) return IndexLine(s, number);
    if (StartsWith(s, "records: ")) {
      if (section_ == Section::Records || section_ == Section::Free) return "a second records section";
      section_ = Section::Records;
      return {};
    }
    // 11 is the length of "free chain:". With nothing after it the chain is empty, the same as
    // "none".
    if (StartsWith(s, "free chain:")) return FreeChainLine(Trim(s.substr(11)));
    std::int32_t ref = 0;
    std::string bytes;
    // An entry means something only inside an index or the records, so one before the first
    // section or after the free chain is refused. The message quotes at most 60 characters of it.
    if (section_ == Section::None || section_ == Section::Free || !ParseEntry(s, ref, bytes))
      return "not a line of a listing: " + Quoted(s.substr(0, 60));
    return section_ == Section::Index ? EntryLine(ref, std::move(bytes)) : RecordLine(ref, std::move(bytes));
  }

  // After the last line: every index the header names was there; the slots left out are
  // free, at the end of the chain.
  std::string Finish() {
    // index_ equals the number of sections seen, since IndexLine accepts them only in sequence.
    if (index_ != header_.Keys.size())
      return "the header names " + std::to_string(header_.Keys.size()) + " indexes, the listing has " +
             std::to_string(index_);
    // The insert succeeds just for slots no line gave. With 5 slots, records 1 and 3 and the chain
    // "4", slots 2 and 5 are appended, and the chain becomes 4, 2, 5.
    for (std::int32_t slot = 1; slot <= header_.Slots; ++slot)
      if (given_.insert(slot).second) listing_.FreeChain.push_back(slot);
    return {};
  }

 private:
  // In the order a listing has them. A section may be left out, but none can be returned to once a
  // later one has begun.
  enum class Section { None, Index, Records, Free };

  // Slots are numbered from 1, so 0 is never a slot.
  bool InRange(std::int32_t ref) const { return ref >= 1 && ref <= header_.Slots; }

  std::string IndexLine(std::string_view s, std::int64_t number) {
    if (section_ != Section::None && section_ != Section::Index) return "an index section after the records";
    // Only the next index is accepted: after index 1 of 3 that is index 2. The upper bound also
    // keeps Keys[index_ - 1] below in range.
    if (number != static_cast<std::int64_t>(index_) + 1 || number > static_cast<std::int64_t>(header_.Keys.size()))
      return "index " + std::to_string(number) + " where index " + std::to_string(index_ + 1) + " of the " +
             std::to_string(header_.Keys.size()) + " the header names was due";
    ++index_;
    const KeyBuilder& key = header_.Keys[index_ - 1];
    // Built with a count of 0 so that cutting the last character leaves a prefix ending in "keys
    // "; a line with any other count, say 25, then still matches.
    std::string expected = IndexSectionLine(static_cast<int>(index_), key.KeyLength, key.AllowDuplicates, 0);
    expected.resize(expected.size() - 1);  // the key count is the entries that follow
    if (!StartsWith(s, expected)) return "index " + std::to_string(index_) + " does not match the header's key layout";
    section_ = Section::Index;
    return {};
  }

  std::string FreeChainLine(std::string_view chain) {
    if (section_ == Section::Free) return "a second free chain";
    section_ = Section::Free;
    if (chain == "none") return {};
    std::istringstream words{std::string(chain)};
    for (std::string word; words >> word;) {
      auto slot = ParseNumber<std::int32_t>(word);
      if (!slot || !InRange(*slot)) return "free slot \"" + word + "\" outside 1.." + std::to_string(header_.Slots);
      // given_ also holds the slots of the records read before, so a slot cannot be both in use
      // and free.
      if (!given_.insert(*slot).second) return "slot " + word + " is given twice";
      listing_.FreeChain.push_back(*slot);
    }
    return {};
  }

  // Entries stay in the order of the listing, and a key may be shorter than the key length. given_
  // is left alone, since a ref may come up again in every index and among the records.
  std::string EntryLine(std::int32_t ref, std::string bytes) {
    const KeyBuilder& key = header_.Keys[index_ - 1];
    if (bytes.size() > key.KeyLength)
      return "a key of " + std::to_string(bytes.size()) + " bytes in index " + std::to_string(index_) +
             " of key length " + std::to_string(key.KeyLength);
    listing_.Entries[index_ - 1].emplace_back(ref, std::move(bytes));
    return {};
  }

  std::string RecordLine(std::int32_t ref, std::string bytes) {
    if (!InRange(ref)) return "record " + std::to_string(ref) + " outside 1.." + std::to_string(header_.Slots);
    if (!given_.insert(ref).second) return "slot " + std::to_string(ref) + " is given twice";
    if (bytes.size() != static_cast<std::size_t>(header_.RecordLength))
      return "record " + std::to_string(ref) + " has " + std::to_string(bytes.size()) + " bytes, not " +
             std::to_string(header_.RecordLength);
    // Reading four bytes relies on the size check above and on MinRecordLength, the header's lower
    // limit, being at least 4.
    if (bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 0 || bytes[3] != 0)
      return "record " + std::to_string(ref) + " has a FreeLink that is not 0 (its first 4 bytes): no record "
             "in use has one, and the engine refuses to store it";
    listing_.Records.emplace_back(ref, std::move(bytes));
    return {};
  }

  DumpListing& listing_;
  const DumpHeader& header_;
  Section section_ = Section::None;
  std::size_t index_ = 0;  // the index section being read, 1-based
  // Slots named so far by a record or the free chain; Finish treats the rest as free.
  std::set<std::int32_t> given_;
};

}  // namespace

// Stops at the first refusal, with the line number put before the reason. On false the listing may
// be partly filled and is not to be used.
bool ReadDumpListing(std::istream& in, DumpListing& listing, std::string& error) {
  std::size_t lineNumber = 0;
  auto fail = [&](const std::string& reason) {
    error = "line " + std::to_string(lineNumber) + ": " + reason;
    return false;
  };
  std::string line;
  if (!std::getline(in, line)) {
    lineNumber = 1;
    return fail("empty; a listing starts with \"fileblock: record length N, slots N, keys ...\"");
  }
  ++lineNumber;
  std::string reason;
  if (!ParseHeader(Trim(line), listing.Header, reason)) return fail(reason);
  ListingReader reader(listing);
  while (std::getline(in, line)) {
    ++lineNumber;
    std::string_view s = Trim(line);
    // Blank lines are skipped but counted, so the numbers in messages match the input.
    if (s.empty()) continue;
    if (reason = reader.Line(s); !reason.empty()) return fail(reason);
  }
  // The loop ends alike at the end of the input and on a read error. Without this check a listing
  // cut short could reach Finish, which would turn its unread records into free slots.
  if (in.bad()) return fail("reading failed");
  if (reason = reader.Finish(); !reason.empty()) return fail(reason);
  return true;
}

}  // namespace tamblin::tool
