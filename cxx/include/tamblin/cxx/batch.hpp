// Batch: a batch of changes of a Fileblock in save mode (BeginBatch), rolled back unless
// committed. The changes go through the Fileblock and its indexes as usual while the batch is
// open; each returns its own Status, and the batch keeps count of those refused.
//
// A refusal that changed nothing (a duplicate key, a key too long) leaves the batch open. A
// failure that may have changed the files undoes the whole batch at once (class 3): the batch
// then refuses every further change (10511) until it is ended, and Commit() returns that
// failure. Commit() commits nothing when anything was refused (10512), unless asked to commit
// the rest; it reports how many operations were refused.
#pragma once

#include <cstddef>
#include <memory>

#include <tamblin/cxx/result.hpp>

namespace tamblin::cxx {

namespace detail {
struct FileblockState;
}

struct BatchReport {
  std::size_t Refused = 0;  // operations of the batch that were refused (and left out)
  Status FirstRefusal;      // the first of them
};

enum class CommitPolicy {
  AllOrNothing,     // anything refused: roll back, and fail with 10512
  DespiteRefusals,  // commit what was done; the report counts what was refused
};

class Batch {
 public:
  explicit Batch(std::shared_ptr<detail::FileblockState> state) : state_(std::move(state)) {}
  Batch(Batch&& other) noexcept
      : state_(std::move(other.state_)), refused_(other.refused_), firstRefusal_(other.firstRefusal_),
        undone_(other.undone_) {}
  Batch& operator=(Batch&& other) noexcept;
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  ~Batch();  // Abort() unless committed

  [[nodiscard]] Result<BatchReport> Commit(CommitPolicy policy = CommitPolicy::AllOrNothing);
  Status Abort();

  bool Open() const { return state_ != nullptr; }
  std::size_t Refused() const;
  Status FirstRefusal() const;
  bool Undone() const;  // a failure undid the batch

 private:
  void End();
  std::shared_ptr<detail::FileblockState> state_;  // null once ended
  // What the batch's account said when it ended.
  std::size_t refused_ = 0;
  Status firstRefusal_;
  bool undone_ = false;
};

}  // namespace tamblin::cxx
