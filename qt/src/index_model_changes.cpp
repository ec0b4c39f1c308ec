// IndexModel's changes: a record with its keys in every index, and the rows that tell the view.
#include <tamblin/qt/index_model.h>

#include <algorithm>

namespace tamblin::qt {

namespace tc = tamblin::cxx;

namespace {

bool Before(const tc::Entry& a, const tc::Entry& b) {
  if (a.Key != b.Key) return a.Key < b.Key;
  return a.Ref < b.Ref;
}

}  // namespace

std::size_t IndexModel::OffsetOf(const tc::Entry& entry) const {
  auto it = std::lower_bound(rows_.begin(), rows_.end(), entry,
                             [](const Row& r, const tc::Entry& e) { return Before(r.Entry, e); });
  return static_cast<std::size_t>(it - rows_.begin());
}

// The new entry's row: exact inside the window; before a window that does not start at the
// first entry it is signalled on the window's first row, which moves the window down by one.
void IndexModel::InsertEntry(const tc::Entry& entry) {
  if (rows_.empty() && count_ > 0) {  // no window read yet: nothing to place the row against
    beginResetModel();
    ++count_;
    endResetModel();
    return;
  }
  std::size_t at = OffsetOf(entry);
  bool inside = (at > 0 || atStart_) && (at < rows_.size() || atEnd_);
  int row = first_ + static_cast<int>(at);
  if (rows_.empty()) row = 0;
  beginInsertRows({}, row, row);
  ++count_;
  if (rows_.empty()) {
    atStart_ = atEnd_ = true;
    first_ = 0;
    rows_.push_back({entry, {}});
  } else if (inside) {
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), Row{entry, {}});
  } else if (at == 0) {
    ++first_;
  }
  endInsertRows();
}

void IndexModel::RemoveRow(int row) {
  beginRemoveRows({}, row, row);
  --count_;
  int i = row - first_;
  if (i >= 0 && i < static_cast<int>(rows_.size())) {
    rows_.erase(rows_.begin() + i);
  } else if (i < 0) {
    --first_;
  }
  endRemoveRows();
}

tc::Result<RecordRef> IndexModel::Add(std::span<const std::byte> record) {
  if (!keys_) return tc::Status(InvalidKeyNumber);
  auto ref = fb_.Add(record);
  if (!ref) return ref.Status();
  tc::Key shown;
  for (KeyNumber k = 1; k <= fb_.IndexCount(); ++k) {
    tc::Key key = keys_(record, k);
    if (tc::Status s = fb_.Index(k).Add(key, *ref); !s.Ok()) {
      // Nothing half-added stays: the keys of the indexes before, then the record.
      for (KeyNumber j = 1; j < k; ++j) (void)fb_.Index(j).Delete(keys_(record, j), *ref);
      (void)fb_.Delete(*ref);
      return s;
    }
    if (k == k_) shown = key;
  }
  InsertEntry({*ref, shown});
  return ref;
}

// For every index whose key differs between the two images: the old key out, the new one in.
// A refusal puts back the keys changed before it, so that the indexes name the old image.
tc::Status IndexModel::ChangeKeys(std::span<const std::byte> old, std::span<const std::byte> fresh,
                                  RecordRef ref) {
  std::vector<KeyNumber> changed;
  tc::Status failure;
  for (KeyNumber k = 1; k <= fb_.IndexCount() && failure.Ok(); ++k) {
    tc::Key was = keys_(old, k), now = keys_(fresh, k);
    if (was == now) continue;
    if (failure = fb_.Index(k).Add(now, ref); !failure.Ok()) break;
    if (failure = fb_.Index(k).Delete(was, ref); !failure.Ok()) {
      (void)fb_.Index(k).Delete(now, ref);
      break;
    }
    changed.push_back(k);
  }
  if (failure.Ok()) return failure;
  for (KeyNumber k : changed) {
    (void)fb_.Index(k).Add(keys_(old, k), ref);
    (void)fb_.Index(k).Delete(keys_(fresh, k), ref);
  }
  return failure;
}

tc::Status IndexModel::Target(int& row, tc::Entry& entry) const {
  if (!keys_) return tc::Status(InvalidKeyNumber);
  entry = EntryAt(row);
  if (entry.Ref == 0) return tc::Status(RecordOutOfRange);
  row = RowOf(entry);
  return {};
}

tc::Status IndexModel::Update(int row, std::span<const std::byte> record) {
  tc::Entry e;
  if (tc::Status s = Target(row, e); !s.Ok()) return s;
  auto old = fb_.Get(e.Ref);
  if (!old) return old.Status();
  if (tc::Status s = fb_.Put(e.Ref, record); !s.Ok()) return s;
  if (tc::Status s = ChangeKeys(*old, record, e.Ref); !s.Ok()) {
    (void)fb_.Put(e.Ref, *old);  // the record as it was, as its keys are
    return s;
  }
  tc::Key now = keys_(record, k_);
  if (now == e.Key) {
    rows_[static_cast<std::size_t>(row - first_)].Record.reset();
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  } else {
    RemoveRow(row);
    InsertEntry({e.Ref, now});
  }
  return {};
}

tc::Status IndexModel::Delete(int row) {
  tc::Entry e;
  if (tc::Status s = Target(row, e); !s.Ok()) return s;
  auto record = fb_.Get(e.Ref);
  if (!record) return record.Status();
  for (KeyNumber k = 1; k <= fb_.IndexCount(); ++k)
    if (tc::Status s = fb_.Index(k).Delete(keys_(*record, k), e.Ref); !s.Ok()) {
      refresh();
      return s;
    }
  tc::Status s = fb_.Delete(e.Ref);
  RemoveRow(row);
  return s;
}

}  // namespace tamblin::qt
