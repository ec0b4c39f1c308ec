/*
 * Ends a batch by commit or rollback and keeps its tally of refusals readable afterwards. While
 * the batch is open, the queries read the account in the shared state under its lock. Commit() and
 * Abort() both finish in End(), which copies that account here and lets the state go, so a second
 * call of either gets NoBatchOpen.
 */
#include <tamblin/cxx/batch.hpp>

#include <utility>

#include "fileblock_state.h"

namespace tamblin::cxx {

Batch& Batch::operator=(Batch&& other) noexcept {
  if (this != &other) {
    // Roll back the batch held here first, since replacing state_ would drop the means to end it.
    if (state_) (void)Abort();
    state_ = std::move(other.state_);
    refused_ = other.refused_;
    firstRefusal_ = other.firstRefusal_;
    undone_ = other.undone_;
  }
  return *this;
}

Batch::~Batch() {
  if (state_) (void)Abort();
}

void Batch::End() {
  {
    std::lock_guard lock(state_->Lock);
    if (state_->Batch) {
      refused_ = state_->Batch->Refused;
      firstRefusal_ = state_->Batch->FirstRefusal;
      undone_ = state_->Batch->Undone;
    }
    state_->Batch.reset();
  }
  // Released outside the lock's scope: this may be the last owner, and the mutex lives in the
  // state.
  state_.reset();
}

std::size_t Batch::Refused() const {
  if (!state_) return refused_;
  std::lock_guard lock(state_->Lock);
  return state_->Batch ? state_->Batch->Refused : refused_;
}

Status Batch::FirstRefusal() const {
  if (!state_) return firstRefusal_;
  std::lock_guard lock(state_->Lock);
  return state_->Batch ? state_->Batch->FirstRefusal : firstRefusal_;
}

bool Batch::Undone() const {
  if (!state_) return undone_;
  std::lock_guard lock(state_->Lock);
  return state_->Batch ? state_->Batch->Undone : undone_;
}

Result<BatchReport> Batch::Commit(CommitPolicy policy) {
  if (!state_) return Status(NoBatchOpen);
  detail::FileblockState& s = *state_;
  // A copy, because the report is built after End() has cleared the shared account.
  detail::BatchAccount account;
  {
    std::lock_guard lock(s.Lock);
    if (s.Batch) account = *s.Batch;
  }
  Status status;
  if (!s.Live() || !s.Batch) {
    status = detail::Closed();  // closed with the Fileblock, which rolled it back
  } else if (account.Undone) {
    status = account.UndoneBy;
  } else if (account.Refused > 0 && policy == CommitPolicy::AllOrNothing) {
    // With 2 refusals, AllOrNothing rolls back and returns BatchRolledBack, or the rollback's own
    // failure; DespiteRefusals commits and reports 2.
    AbortBatch(s.Handle);
    status = Status::FromEngine();
    if (status.Ok()) status = Status(BatchRolledBack);
  } else {
    CommitBatch(s.Handle);
    status = Status::FromEngine();
  }
  // The batch ends even when the engine call failed, so Commit() cannot be retried.
  End();
  if (!status) return status;
  return BatchReport{account.Refused, account.FirstRefusal};
}

Status Batch::Abort() {
  if (!state_) return Status(NoBatchOpen);
  detail::FileblockState& s = *state_;
  Status status;
  bool undone = false;
  {
    std::lock_guard lock(s.Lock);
    undone = s.Batch && s.Batch->Undone;
  }
  if (!s.Live() || !s.Batch) status = detail::Closed();
  else if (!undone) {  // an undone batch has nothing left to roll back
    AbortBatch(s.Handle);
    status = Status::FromEngine();
  }
  End();
  return status;
}

}  // namespace tamblin::cxx
