#include "engine/queries.h"

#include "engine/fileblock.h"
#include "engine/call_guard.h"

namespace tamblin {

namespace {

// Runs the guard around a question about fb (or about its index k, when k is not 0) and
// returns its answer, or the empty answer when the guard refused the call.
template <typename Answer, typename Ask>
Answer Query(Fileblock fb, KeyNumber k, Ask ask) {
  EnterCall(fb, k == 0 ? 0 : static_cast<std::uint16_t>(ReqKeyCheck | ReqReads), k);
  Answer answer{};
  if (EngineOk) answer = ask(*fb);
  LeaveCall(fb);
  return answer;
}

}  // namespace

std::int32_t FileblockRecordLength(Fileblock fb) {
  return Query<std::int32_t>(fb, 0, [](FileblockRecord& f) { return f.RecordLength(); });
}

std::uint16_t FileblockIndexCount(Fileblock fb) {
  return Query<std::uint16_t>(fb, 0, [](FileblockRecord& f) { return f.IndexCount; });
}

bool FileblockReadOnly(Fileblock fb) {
  return Query<bool>(fb, 0, [](FileblockRecord& f) { return f.ReadOnly; });
}

bool FileblockSaveMode(Fileblock fb) {
  return Query<bool>(fb, 0, [](FileblockRecord& f) { return f.SaveMode; });
}

bool FileblockInBatch(Fileblock fb) {
  return Query<bool>(fb, 0, [](FileblockRecord& f) { return f.Batch != nullptr; });
}

std::uint8_t IndexKeyLength(Fileblock fb, KeyNumber k) {
  return Query<std::uint8_t>(fb, k, [k](FileblockRecord& f) { return f.Section(k).KeyLength; });
}

bool IndexAllowsDuplicates(Fileblock fb, KeyNumber k) {
  return Query<bool>(fb, k, [k](FileblockRecord& f) { return f.Section(k).AllowDuplicates; });
}

}  // namespace tamblin
