#include <tamblin/cxx/index.hpp>

#include "fileblock_state.h"

namespace tamblin::cxx {

std::uint8_t Index::KeyLength() const {
  return state_ && state_->NamesIndex(k_) ? state_->KeyLengths[k_] : 0;
}

bool Index::AllowsDuplicates() const { return state_ && state_->NamesIndex(k_) && state_->Duplicates[k_]; }

namespace {

// Adds or deletes the entry (key, ref) through `call`, with the layer's checks and the batch's
// account around it.
template <typename Call>
Status ChangeEntry(detail::FileblockState* state, KeyNumber k, const Key& key, RecordRef ref, Call call) {
  if (!state) return detail::Closed();
  detail::FileblockState& s = *state;
  if (Status refused = s.CheckKey(k, key); !refused) return s.AfterChange(refused);
  if (Status refused = s.BeforeChange(); !refused) return refused;
  call(s.Handle, k, ref, key.Engine());
  return s.AfterChange(Status::FromEngine());
}

}  // namespace

Status Index::Add(const Key& key, RecordRef ref) { return ChangeEntry(state_.get(), k_, key, ref, AddKey); }

Status Index::Delete(const Key& key, RecordRef ref) {
  return ChangeEntry(state_.get(), k_, key, ref, DeleteKey);
}

Result<RecordRef> Index::Find(const Key& key) const {
  if (!state_) return detail::Closed();
  detail::FileblockState& s = *state_;
  if (Status refused = s.CheckKey(k_, key); !refused) return refused;
  const KeyString wanted = key.Engine();
  KeyString found = wanted;
  RecordRef ref = 0;
  {
    std::lock_guard lock(s.Lock);
    // Without duplicates the exact search finds the one entry of the key; with them, the
    // first entry not less than the key is the one of the smallest reference if it has the key.
    if (s.Duplicates[k_]) SearchKey(s.Handle, k_, ref, found);
    else FindKeyAndRef(s.Handle, k_, ref, found, 0);
    s.ForgetPosition(k_);
  }
  Status status = Status::FromEngine();
  if (status.Code() == NothingFromKey || status.Code() == NoMatchingEntry || (status.Ok() && !(found == wanted)))
    return Status(NoMatchingKey);
  if (!status) return status;
  return ref;
}

Result<std::int32_t> Index::Count() const {
  if (!state_ || !state_->Live()) return detail::Closed();
  std::int32_t count = UsedKeys(state_->Handle, k_);
  if (Status s = Status::FromEngine(); !s) return s;
  return count;
}

}  // namespace tamblin::cxx
