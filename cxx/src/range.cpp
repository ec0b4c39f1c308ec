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
  const KeyString& key = cursor_.key_;
  std::size_t head = key.Length < hi_->Size() ? key.Length : hi_->Size();
  int c = std::memcmp(key.Text, hi_->View().data(), head);
  return c <= 0;  // equal heads: the key is hi or starts it, or hi starts the key
}

}  // namespace tamblin::cxx
