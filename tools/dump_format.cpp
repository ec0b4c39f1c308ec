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

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Reads "FIXED NUMBER" at the front of `s`, leaving the rest in `s`.
bool TakeNumber(std::string_view& s, std::string_view fixed, std::int64_t& number) {
  if (!StartsWith(s, fixed)) return false;
  s.remove_prefix(fixed.size());
  std::size_t end = 0;
  while (end < s.size() && (s[end] == '-' || (s[end] >= '0' && s[end] <= '9'))) ++end;
  auto v = ParseDecimal(s.substr(0, end));
  if (!v) return false;
  number = *v;
  s.remove_prefix(end);
  return true;
}

bool ParseHeader(std::string_view line, DumpHeader& header, std::string& error) {
  std::string_view s = line;
  std::int64_t length = 0, slots = 0;
  if (!TakeNumber(s, "fileblock: record length ", length) || !TakeNumber(s, ", slots ", slots) ||
      !StartsWith(s, ", keys ")) {
    error = "not a dump --records listing: its first line is not \"fileblock: record length N, slots N, keys ...\"";
    return false;
  }
  s.remove_prefix(7);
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
  std::size_t end = s.find_first_of(" \t");
  if (end == std::string_view::npos) return false;
  auto number = ParseNumber<std::int32_t>(s.substr(0, end));
  auto text = FromQuoted(Trim(s.substr(end)));
  if (!number || !text) return false;
  ref = *number;
  bytes = std::move(*text);
  return true;
}

}  // namespace

std::string DumpHeaderLine(const DumpHeader& header) {
  std::string line = "fileblock: record length " + std::to_string(header.RecordLength) + ", slots " +
                     std::to_string(header.Slots) + ", keys";
  if (header.Keys.empty()) line += " none";
  for (const KeyBuilder& k : header.Keys)
    line += " " + std::to_string(k.KeyLength) + (k.AllowDuplicates ? "d" : "");
  return line;
}

std::string IndexSectionLine(int number, int keyLength, bool duplicates, std::int64_t keys) {
  return "index " + std::to_string(number) + ": key length " + std::to_string(keyLength) + ", duplicates " +
         (duplicates ? "yes" : "no") + ", keys " + std::to_string(keys);
}

std::string EntryLine(std::int32_t ref, std::string_view bytes) {
  std::ostringstream line;
  line << "  " << std::setw(10) << ref << "  " << Quoted(bytes);
  return line.str();
}

std::string RecordsSectionLine(std::int64_t inUse, std::int64_t free) {
  return "records: " + std::to_string(inUse) + " in use, " + std::to_string(free) + " free";
}

std::string FreeChainLine(const std::vector<std::int32_t>& chain) {
  std::string line = "free chain:";
  if (chain.empty()) line += " none";
  for (std::int32_t slot : chain) line += " " + std::to_string(slot);
  return line;
}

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
  const DumpHeader& header = listing.Header;
  listing.Entries.assign(header.Keys.size(), {});
  enum class Section { None, Index, Records, Free } section = Section::None;
  std::size_t index = 0;  // the index section being read, 1-based
  std::set<std::int32_t> given;
  auto inRange = [&](std::int32_t ref) { return ref >= 1 && ref <= header.Slots; };
  while (std::getline(in, line)) {
    ++lineNumber;
    std::string_view s = Trim(line);
    if (s.empty()) continue;
    std::int64_t number = 0;
    std::string_view rest = s;
    if (TakeNumber(rest, "index ", number)) {
      if (section != Section::None && section != Section::Index) return fail("an index section after the records");
      if (number != static_cast<std::int64_t>(index) + 1 || number > static_cast<std::int64_t>(header.Keys.size()))
        return fail("index " + std::to_string(number) + " where index " + std::to_string(index + 1) +
                    " of the " + std::to_string(header.Keys.size()) + " the header names was due");
      ++index;
      const KeyBuilder& key = header.Keys[index - 1];
      std::string expected = IndexSectionLine(static_cast<int>(index), key.KeyLength, key.AllowDuplicates, 0);
      expected.resize(expected.size() - 1);  // the key count is the entries that follow
      if (!StartsWith(s, expected)) return fail("index " + std::to_string(index) + " does not match the header's key layout");
      section = Section::Index;
      continue;
    }
    if (StartsWith(s, "records: ")) {
      if (section == Section::Records || section == Section::Free) return fail("a second records section");
      section = Section::Records;
      continue;
    }
    if (StartsWith(s, "free chain:")) {
      if (section == Section::Free) return fail("a second free chain");
      section = Section::Free;
      std::string_view chain = Trim(s.substr(11));
      if (chain == "none") continue;
      std::istringstream words{std::string(chain)};
      for (std::string word; words >> word;) {
        auto slot = ParseNumber<std::int32_t>(word);
        if (!slot || !inRange(*slot)) return fail("free slot \"" + word + "\" outside 1.." + std::to_string(header.Slots));
        if (!given.insert(*slot).second) return fail("slot " + word + " is given twice");
        listing.FreeChain.push_back(*slot);
      }
      continue;
    }
    std::int32_t ref = 0;
    std::string bytes;
    if (section == Section::None || section == Section::Free || !ParseEntry(s, ref, bytes))
      return fail("not a line of a listing: " + Quoted(s.substr(0, 60)));
    if (section == Section::Index) {
      const KeyBuilder& key = header.Keys[index - 1];
      if (bytes.size() > key.KeyLength)
        return fail("a key of " + std::to_string(bytes.size()) + " bytes in index " + std::to_string(index) +
                    " of key length " + std::to_string(key.KeyLength));
      listing.Entries[index - 1].emplace_back(ref, std::move(bytes));
      continue;
    }
    if (!inRange(ref)) return fail("record " + std::to_string(ref) + " outside 1.." + std::to_string(header.Slots));
    if (!given.insert(ref).second) return fail("slot " + std::to_string(ref) + " is given twice");
    if (bytes.size() != static_cast<std::size_t>(header.RecordLength))
      return fail("record " + std::to_string(ref) + " has " + std::to_string(bytes.size()) + " bytes, not " +
                  std::to_string(header.RecordLength));
    if (bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 0 || bytes[3] != 0)
      return fail("record " + std::to_string(ref) + " has a FreeLink that is not 0 (its first 4 bytes): no record "
                  "in use has one, and the engine refuses to store it");
    listing.Records.emplace_back(ref, std::move(bytes));
  }
  if (in.bad()) return fail("reading failed");
  if (index != header.Keys.size())
    return fail("the header names " + std::to_string(header.Keys.size()) + " indexes, the listing has " +
                std::to_string(index));
  // Slots the listing leaves out are free, at the end of the chain.
  for (std::int32_t slot = 1; slot <= header.Slots; ++slot)
    if (given.insert(slot).second) listing.FreeChain.push_back(slot);
  return true;
}

}  // namespace tamblin::tool
