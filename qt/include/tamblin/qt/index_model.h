// IndexModel: a QAbstractTableModel over one index of a Fileblock, for a plain QTableView, that
// never counts or pages through the entries: a jump anywhere costs a handful of engine calls
// whatever the number of keys.
//
// What row n is. The model keeps a window of consecutive entries (at most WindowRows) with the
// row number of its first. Rows in the window and next to it are exact neighbours: the row
// after an entry is the entry NextKey gives after it. A row far from the window moves the
// window: near either end of the index (within WindowRows of row 0 or of rowCount() - 1) it is
// anchored at the first or the last entry, so rows there are exact; elsewhere the window is
// anchored at the entry ApproxKeyAndRef gives for n on the scale 0..rowCount() - 1, and row n
// is then that estimate, not the n-th entry (and, once the window has been elsewhere, another
// estimate may put a neighbouring entry there). rowCount() is the index's key count (UsedKeys),
// exact and read in constant time.
//
// How the view stays consistent. While the view scrolls a row or a page at a time the window
// grows by stepping, so the rows it shows run on without a gap or a repeat. When stepping from
// an estimate reaches an end of the index before row 0 or the last row, the window is moved so
// that the end lies on its own row (the first entry on row 0, the last on the last row), and
// the view is told that every row may have changed (after the call that found it, not inside
// data()). Changes made through the model's own calls (Add, Update, Delete) are signalled as
// rows inserted, changed or removed where the entry lies in the window; a change outside the
// window shifts the window's rows as the change would. refresh() re-reads the window after
// changes made past the model.
//
// The model holds a reference to the Fileblock, which must outlive it; every call runs on the
// thread of the model, as Qt's models do.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <tamblin/tamblin.hpp>

namespace tamblin::qt {

// The caller's columns of a record: their headers, and the values of a record (its bytes, as
// Fileblock::Get gives them), one per header.
struct RecordColumns {
  QStringList Headers;
  std::function<QVariantList(std::span<const std::byte> record)> Values;
};

class IndexModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The fixed columns, then the record's.
  enum Column { RefColumn = 0, KeyColumn = 1, KeyHexColumn = 2, FirstRecordColumn = 3 };
  static constexpr int WindowRows = 256;

  // keys builds a record's key of every index for Add, Update and Delete (without it those
  // fail with 10164, "Invalid key number"); k is the index shown.
  IndexModel(cxx::Fileblock& fb, KeyNumber k, RecordColumns columns = {},
             cxx::KeyBuilder keys = {}, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  KeyNumber Index() const { return k_; }
  // Shows index k from its first entry (a model reset). 10164 for a number that names no index.
  cxx::Status SetIndex(KeyNumber k);
  // Re-reads the key count and the window, keeping the window where it was.
  void refresh();

  // The entry on row n (moving the window there); a default Entry when n is no row.
  cxx::Entry EntryAt(int row) const;
  // The row the window holds for this entry, or -1.
  int RowOf(const cxx::Entry& entry) const;
  // The status of the last engine failure the model met while reading (success if none).
  const cxx::Status& LastFailure() const { return failure_; }

  // Changes through the model: the record with its keys in every index.
  [[nodiscard]] cxx::Result<RecordRef> Add(std::span<const std::byte> record);
  cxx::Status Update(int row, std::span<const std::byte> record);
  cxx::Status Delete(int row);

 private:
  struct Row {
    cxx::Entry Entry;
    std::optional<std::vector<std::byte>> Record;  // read when a record column is asked for
  };
  // Window moves; each leaves rows_ and first_ describing consecutive entries.
  void Ensure(int row) const;
  void AnchorAtStart() const;
  void AnchorAtEnd() const;
  void AnchorNear(int row) const;
  void FillAround(cxx::Cursor cursor, int anchorRow, int before, int after) const;
  void StepInto(cxx::Cursor& cursor, int direction, int count) const;
  void Extend(int row) const;
  void SettleAtEnds() const;
  void Fail(const cxx::Status& s) const;
  const Row* RowAt(int row) const;
  // Where an entry lies against the window: the offset it would take in rows_.
  std::size_t OffsetOf(const cxx::Entry& entry) const;
  void InsertEntry(const cxx::Entry& entry);
  void RemoveRow(int row);
  // The entry a change of row names, and its row in the window; 10135 for no row.
  cxx::Status Target(int& row, cxx::Entry& entry) const;
  cxx::Status ChangeKeys(std::span<const std::byte> old, std::span<const std::byte> fresh,
                         RecordRef ref);

  cxx::Fileblock& fb_;
  tamblin::Fileblock raw_;
  KeyNumber k_;
  RecordColumns columns_;
  cxx::KeyBuilder keys_;
  std::int32_t count_ = 0;
  // The window: rows_[i] is row first_ + i; atStart_/atEnd_ say it reaches an end of the index.
  mutable std::vector<Row> rows_;
  mutable int first_ = 0;
  mutable bool atStart_ = false, atEnd_ = false;
  mutable bool reportShift_ = false;
  mutable cxx::Status failure_;
};

}  // namespace tamblin::qt
