#include <tamblin/cxx/range.hpp>

#include <cstring>

namespace tamblin::cxx {

Range::Iterator Range::begin() {
  Status status = lo_ ? cursor_.Seek(*lo_) : cursor_.SeekFirst();
  if (!status) throw Error(status);
  return Iterator(this);
}

Range::Iterator& Range::Iterator::operator++() {
  if (Status status = range_->cursor_.Next(); !status) throw Error(status);
  return *this;
}

bool Range::InRange() const {
  if (!cursor_.Valid()) return false;
  if (!hi_) return true;
  // The key's first hi.Size() bytes against hi: every key that starts with hi is in.
  Key key = cursor_.Key();
  std::string_view head = key.View().substr(0, hi_->Size());
  return Key(head) <= *hi_;
}

}  // namespace tamblin::cxx
