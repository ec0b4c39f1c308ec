// The browser workload on the Qt table model (Tamblin::qt's IndexModel) over the engine's
// Fileblock: the first page is a new model and the key and record text of rows 1..30; the
// middle jump is rows N/2..N/2+29 of a model whose window stands at the start.
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <tamblin/qt/index_model.h>

#include "bench/browse_workload.h"
#include "bench/workloads.h"

namespace tamblin::bench {

namespace tc = tamblin::cxx;

namespace {

// The entry number of the first of 30 rows from `from`, or -1 when they are not consecutive
// entries whose record text matches their key.
std::int64_t Page(const qt::IndexModel& model, int from) {
  std::int64_t at = -1;
  int rows = std::min(30, model.rowCount() - from);
  for (int i = 0; i < rows; ++i) {
    QString key = model.data(model.index(from + i, qt::IndexModel::KeyColumn)).toString();
    QString text = model.data(model.index(from + i, qt::IndexModel::FirstRecordColumn)).toString();
    std::int64_t k = std::atoll(key.toLatin1().constData());
    if (i == 0) at = k;
    if (key.size() != static_cast<int>(KeyBytes) || k != at + i || text != QString::number(k)) return -1;
  }
  return at;
}

}  // namespace

void RunModel(const std::string& name, std::int64_t n, BrowseResult& r) {
  auto fb = tc::Fileblock::Open(name);
  if (!fb) return void(r.Error = "model: open failed: " + fb.Status().ToString());
  qt::RecordColumns columns{{"Entry"}, [](std::span<const std::byte> value) {
                              return QVariantList{QString::number(
                                  ValueIndex(reinterpret_cast<const std::uint8_t*>(value.data())))};
                            }};
  std::int64_t first = -1;
  int reps = 0;
  r.ModelFirst = Median(reps, [] {}, [&] {
    qt::IndexModel model(*fb, 1, columns);
    first = Page(model, 0);
  });
  if (first != 0) r.Error = "model: wrong first page";
  qt::IndexModel model(*fb, 1, columns);
  int middle = static_cast<int>(n / 2);
  r.ModelMiddle = Median(r.ModelReps, [&] { (void)model.EntryAt(0); },
                               [&] { r.ModelLanded = Page(model, middle); });
  if (r.ModelLanded < 0) r.Error = "model: wrong middle page";
}

}  // namespace tamblin::bench
