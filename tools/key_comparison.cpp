/*
 * Checks one index against the records in two passes. The first walks the index entries, rebuilds
 * each key from its record through BuildKeyFromSpec and remembers which records had an entry. The
 * second goes through all slots and reports records in use that the first did not meet.
 * Disagreements go to findings and do not make the call fail; a rule that does not fit fills
 * reason, a failed engine call fills error.
 */
#include "tools/key_comparison.h"

#include <set>

#include "index/index_page.h"
#include "tools/hex.h"
#include "tools/inspection.h"
#include "tools/numbers.h"

namespace tamblin::tool {

bool ParseIndexRule(std::string_view text, IndexRule& rule, std::string& error) {
  auto eq = text.find('=');
  // Only the first "=" is split off here; ParseKeyBuilder splits the rest at the next.
  // "2=10d=4:10:z" is index 2 with the description "10d=4:10:z".
  auto k = eq == std::string_view::npos ? std::nullopt : ParseNumber<KeyNumber>(text.substr(0, eq));
  if (!k || *k < 1 || *k > MaxIndexes) {
    error = "--index takes K=KEYLEN[d]=OFFSET:LENGTH[:z] with K in 1..100, not \"" + std::string(text) + "\"";
    return false;
  }
  rule.Index = *k;
  if (!ParseKeyBuilder(text.substr(eq + 1), rule.Key, error)) return false;
  if (rule.Key.KeyLength < 1 || rule.Key.KeyLength > MaxKeyLen) {
    error = "key length of \"" + std::string(text.substr(eq + 1)) + "\" outside 1..30";
    return false;
  }
  return true;
}

bool CompareIndexWithRecords(Fileblock fb, const FileblockFacts& facts, const IndexRule& rule,
                             std::vector<std::string>& findings, ToolError& error, std::string& reason) {
  const std::string k = std::to_string(rule.Index);
  if (rule.Index > facts.Indexes.size()) {
    std::size_t n = facts.Indexes.size();
    reason = "index " + k + ": the Fileblock has " + (n == 1 ? std::string("1 index") : std::to_string(n) + " indexes");
    return false;
  }
  const IndexFacts& ix = facts.Indexes[rule.Index - 1];
  if (ix.KeyLength != rule.Key.KeyLength || ix.AllowDuplicates != rule.Key.AllowDuplicates) {
    reason = "index " + k + " has keys of " + std::to_string(ix.KeyLength) + " bytes" +
             (ix.AllowDuplicates ? " with duplicates" : "") + ", --index describes " +
             std::to_string(rule.Key.KeyLength) + (rule.Key.AllowDuplicates ? " with duplicates" : "");
    return false;
  }
  std::string fit;
  // The text in fit is dropped, because it would call the rule index 1, its place in this list of
  // one.
  if (!KeysFitRecord({rule.Key}, facts.RecordLength, fit)) {
    reason = "--index " + k + ": the key reaches beyond the record of " + std::to_string(facts.RecordLength) + " bytes";
    return false;
  }
  // BuildKeyFromSpec looks up index K at place K - 1, so the list is padded with blank builders
  // before the rule.
  std::vector<KeyBuilder> builders(rule.Index);
  builders[rule.Index - 1] = rule.Key;
  SetRebuildKeys(builders);
  std::vector<std::uint8_t> record(static_cast<std::size_t>(facts.RecordLength));
  auto read = [&](RecordRef ref) {
    GetRecord(fb, ref, record.data());
    // Taken at once, before another engine call can change the status.
    if (!EngineOk) error = ToolError::FromEngine();
    return EngineOk;
  };
  // Entries first: each against its record.
  std::set<RecordRef> keyed;
  // Bounds the walk, so that a damaged index whose entries lead round in a ring still comes to an
  // end.
  const std::int64_t limit = std::int64_t{ix.Pages} * PageSize + 1;  // no sound tree holds more
  RecordRef ref = 0;
  KeyString key;
  for (std::int64_t n = 0; n < limit; ++n) {
    NextKey(fb, rule.Index, ref, key);
    if (!EngineOk) {
      // The regular end of the index, not a failure.
      if (EngineError == NoLargerKey) break;
      error = ToolError::FromEngine();
      return false;
    }
    if (ref < 1 || ref > facts.Slots) continue;  // the structural check names it
    // Noted before the keys are compared, so a record with a wrong key is not reported again below
    // as having none.
    keyed.insert(ref);
    if (!read(ref)) return false;
    KeyString built = BuildKeyFromSpec(record.data(), rule.Index);
    if (built.View() != key.View())
      findings.push_back("index " + k + ": record " + std::to_string(ref) + " has the key " + Quoted(key.View()) +
                         " but its record gives " + Quoted(built.View()));
  }
  // Then every record in use without an entry.
  std::vector<std::int32_t> chain;
  // Free slots rightly have no entry, so the second pass has to know them; without a complete
  // chain it cannot be made.
  if (!ReadFreeChain(fb, facts, chain, error)) return false;
  std::set<std::int32_t> free(chain.begin(), chain.end());
  for (RecordRef r = 1; r <= facts.Slots; ++r) {
    if (free.count(r) || keyed.count(r)) continue;
    if (!read(r)) return false;
    if (record[0] | record[1] | record[2] | record[3]) continue;  // a FreeLink: the structural check names it
    KeyString built = BuildKeyFromSpec(record.data(), rule.Index);
    // An empty key is missed only when AddEmptyKeys is set.
    if (!AddEmptyKeys && built.Empty()) continue;  // such a record gets no key
    findings.push_back("index " + k + ": record " + std::to_string(r) + " has no key; its record gives " +
                       Quoted(built.View()));
  }
  return true;
}

}  // namespace tamblin::tool
