// The window of IndexModel: moved by anchoring at an end or at an estimate, grown by stepping.
#include <tamblin/qt/index_model.h>

#include <QMetaObject>

#include <algorithm>

namespace tamblin::qt {

namespace tc = tamblin::cxx;

namespace {

QString Hex(const tc::Key& key) {
  QString s;
  for (std::byte b : key.Bytes()) s += QString::asprintf("%02X", static_cast<unsigned>(b));
  return s;
}

}  // namespace

IndexModel::IndexModel(tc::Fileblock& fb, KeyNumber k, RecordColumns columns, tc::KeyBuilder keys,
                       QObject* parent)
    : QAbstractTableModel(parent), fb_(fb), raw_(fb.Raw()), k_(k), columns_(std::move(columns)),
      keys_(std::move(keys)) {
  auto count = fb_.Index(k_).Count();
  if (count) count_ = *count;
  else Fail(count.Status());
}

int IndexModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

int IndexModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FirstRecordColumn + static_cast<int>(columns_.Headers.size());
}

QVariant IndexModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  switch (section) {
    case RefColumn: return QStringLiteral("Ref");
    case KeyColumn: return QStringLiteral("Key");
    case KeyHexColumn: return QStringLiteral("Key (hex)");
    default: {
      int i = section - FirstRecordColumn;
      return i >= 0 && i < columns_.Headers.size() ? QVariant(columns_.Headers[i]) : QVariant();
    }
  }
}

QVariant IndexModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  const Row* row = RowAt(index.row());
  if (row == nullptr) return {};
  const tc::Entry& e = row->Entry;
  switch (index.column()) {
    case RefColumn: return static_cast<qint64>(e.Ref);
    case KeyColumn: return QString::fromLatin1(e.Key.View().data(), static_cast<qsizetype>(e.Key.Size()));
    case KeyHexColumn: return Hex(e.Key);
    default: break;
  }
  if (!columns_.Values) return {};
  if (!row->Record) {
    auto record = fb_.Get(e.Ref);
    if (!record) {
      Fail(record.Status());
      return {};
    }
    const_cast<Row*>(row)->Record = std::move(*record);
  }
  QVariantList values = columns_.Values(*row->Record);
  int i = index.column() - FirstRecordColumn;
  return i < values.size() ? values[i] : QVariant();
}

tc::Entry IndexModel::EntryAt(int row) const {
  const Row* r = RowAt(row);
  return r ? r->Entry : tc::Entry{};
}

int IndexModel::RowOf(const tc::Entry& entry) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].Entry == entry) return first_ + static_cast<int>(i);
  return -1;
}

const IndexModel::Row* IndexModel::RowAt(int row) const {
  if (row < 0 || row >= count_) return nullptr;
  Ensure(row);
  int i = row - first_;
  if (i < 0 || i >= static_cast<int>(rows_.size())) return nullptr;
  return &rows_[static_cast<std::size_t>(i)];
}

void IndexModel::Fail(const tc::Status& s) const {
  if (!s.Ok()) failure_ = s;
}

// Moves or grows the window so that it holds row (when the index has it).
void IndexModel::Ensure(int row) const {
  int m = static_cast<int>(rows_.size());
  if (m > 0 && row >= first_ && row < first_ + m) return;
  if (m > 0 && row >= first_ - WindowRows / 2 && row < first_ + m + WindowRows / 2) {
    Extend(row);
  } else if (row < WindowRows) {
    AnchorAtStart();
  } else if (row >= count_ - WindowRows) {
    AnchorAtEnd();
  } else {
    AnchorNear(row);
  }
  SettleAtEnds();
}

void IndexModel::AnchorAtStart() const {
  tc::Cursor c = fb_.Index(k_).Cursor();
  Fail(c.SeekFirst());
  FillAround(std::move(c), 0, 0, WindowRows - 1);
}

void IndexModel::AnchorAtEnd() const {
  tc::Cursor c = fb_.Index(k_).Cursor();
  Fail(c.SeekLast());
  FillAround(std::move(c), count_ - 1, WindowRows - 1, 0);
}

// The entry the approximate position gives for row, with half a window on either side.
void IndexModel::AnchorNear(int row) const {
  constexpr std::uint16_t scale = 65535;
  auto relPos = static_cast<std::uint16_t>(
      std::clamp<std::int64_t>(std::int64_t{row} * scale / std::max(1, count_ - 1), 0, scale));
  KeyString key;
  RecordRef ref = 0;
  ApproxKeyAndRef(raw_, k_, relPos, scale, key, ref);
  tc::Status s = tc::Status::FromEngine();
  tc::Cursor c = fb_.Index(k_).Cursor();
  if (!s.Ok() || ref == 0) {
    Fail(s);
    Fail(c.SeekFirst());
  } else {
    Fail(c.Seek(tc::Key(key), ref));
  }
  FillAround(std::move(c), row, WindowRows / 2, WindowRows / 2 - 1);
}

// The window from the cursor's entry, on anchorRow, with up to before and after neighbours.
void IndexModel::FillAround(tc::Cursor cursor, int anchorRow, int before, int after) const {
  rows_.clear();
  atStart_ = atEnd_ = false;
  first_ = anchorRow;
  if (!cursor.Valid()) {  // an empty index, or a failure
    atStart_ = atEnd_ = true;
    return;
  }
  rows_.push_back({cursor.Current(), {}});
  tc::Cursor back = cursor;
  StepInto(back, -1, before);
  StepInto(cursor, +1, after);
}

// Up to count steps of the cursor (forwards when direction > 0), each entry it reaches added
// to that side of the window; an end of the index stops it and is noted.
void IndexModel::StepInto(tc::Cursor& cursor, int direction, int count) const {
  for (int i = 0; i < count; ++i) {
    if (tc::Status s = direction > 0 ? cursor.Next() : cursor.Prev(); !s.Ok()) return Fail(s);
    if (cursor.AtEnd()) {
      (direction > 0 ? atEnd_ : atStart_) = true;
      return;
    }
    if (direction > 0) {
      rows_.push_back({cursor.Current(), {}});
    } else {
      rows_.insert(rows_.begin(), Row{cursor.Current(), {}});
      --first_;
    }
  }
}

// Steps from the window's edge to row, then trims the far side to WindowRows.
void IndexModel::Extend(int row) const {
  tc::Cursor c = fb_.Index(k_).Cursor();
  int end = first_ + static_cast<int>(rows_.size());
  const tc::Entry& edge = row >= first_ ? rows_.back().Entry : rows_.front().Entry;
  Fail(c.Seek(edge.Key, edge.Ref));
  if (row >= first_) {
    if (!atEnd_) StepInto(c, +1, row - end + 1);
    for (; static_cast<int>(rows_.size()) > WindowRows; ++first_, atStart_ = false)
      rows_.erase(rows_.begin());
  } else {
    if (!atStart_) StepInto(c, -1, first_ - row);
    for (; static_cast<int>(rows_.size()) > WindowRows; atEnd_ = false) rows_.pop_back();
  }
}

// A window that reaches an end of the index puts that end on its own row; when that moves the
// window's rows, the view hears of it once the current call is over.
void IndexModel::SettleAtEnds() const {
  int m = static_cast<int>(rows_.size());
  int wanted = first_;
  if (atStart_) wanted = 0;
  else if (atEnd_) wanted = count_ - m;
  if (wanted == first_) return;
  first_ = wanted;
  if (reportShift_) return;
  reportShift_ = true;
  QMetaObject::invokeMethod(
      const_cast<IndexModel*>(this),
      [this] {
        reportShift_ = false;
        if (count_ > 0) emit const_cast<IndexModel*>(this)->dataChanged(index(0, 0), index(count_ - 1, columnCount() - 1));
      },
      Qt::QueuedConnection);
}

tc::Status IndexModel::SetIndex(KeyNumber k) {
  auto count = fb_.Index(k).Count();
  if (!count) return count.Status();
  beginResetModel();
  k_ = k;
  count_ = *count;
  rows_.clear();
  first_ = 0;
  endResetModel();
  return {};
}

void IndexModel::refresh() {
  auto count = fb_.Index(k_).Count();
  if (!count) return Fail(count.Status());
  bool sameCount = *count == count_;
  if (!sameCount) beginResetModel();
  count_ = *count;
  if (!rows_.empty()) {
    // Again from the window's middle entry (or the one after it, if it has gone), on its row.
    const Row& mid = rows_[rows_.size() / 2];
    int row = std::clamp(first_ + static_cast<int>(rows_.size() / 2), 0, std::max(0, count_ - 1));
    tc::Cursor c = fb_.Index(k_).Cursor();
    Fail(c.Seek(mid.Entry.Key, mid.Entry.Ref));
    if (c.AtEnd()) Fail(c.SeekLast());
    FillAround(std::move(c), row, WindowRows / 2, WindowRows / 2 - 1);
    SettleAtEnds();
  }
  if (!sameCount) endResetModel();
  else if (count_ > 0) emit dataChanged(index(0, 0), index(count_ - 1, columnCount() - 1));
}

}  // namespace tamblin::qt
