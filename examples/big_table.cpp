// A plain QTableView over a Fileblock of a million numbered items, through Tamblin::qt's
// IndexModel: the view opens at once and jumps anywhere, and the combo box sorts by another
// index by switching the model's index.
//   big-table [--rows N] [--screenshot FILE.png]
// makes ITEMS.DAT/ITEMS.IX in the current directory the first time (N rows, default 1000000);
// with --screenshot it shows the middle of the table by name, saves a picture and exits.
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <tamblin/qt/index_model.h>

namespace tc = tamblin::cxx;

namespace {

struct Item {
  std::uint32_t Number = 0;
  char Name[16] = {};
};

// A name for every number, in another order than the numbers.
void NameOf(std::uint32_t n, char (&name)[16]) {
  static const char* const syllables[] = {"ka", "lo", "mi", "nu", "pe", "ri", "so", "ta"};
  // The product wraps at 32 bits, and its low 15 bits pick five syllables, three bits each: n = 1
  // gives 1, 6, 6, 4, 7 and so lososopeta-1. A name takes at most 14 bytes, and names repeat after
  // 4,096,000 numbers, the least common multiple of 32768 and 1000.
  std::uint32_t h = n * 2654435761u;
  std::string s;
  for (int i = 0; i < 5; ++i, h >>= 3) s += syllables[h & 7];
  s += "-" + std::to_string(n % 1000);
  std::memset(name, 0, sizeof name);
  std::memcpy(name, s.data(), std::min(s.size(), sizeof name));
}

// Serves both the storing of keys and the model, so a change here parts the model from the keys
// already in ITEMS.IX.
tc::Key KeyOf(std::span<const std::byte> record, tamblin::KeyNumber k) {
  Item item;
  std::memcpy(&item, record.data(), sizeof item);
  if (k == 1) {
    char text[12];
    // Zero padding makes text order equal number order: 9 becomes 0000000009 and sorts before
    // 0000000010. Ten digits hold the largest 32-bit number and fill index 1's key length.
    std::snprintf(text, sizeof text, "%010u", item.Number);
    return tc::Key(std::string_view(text));
  }
  return tc::Key(std::string_view(item.Name, strnlen(item.Name, sizeof item.Name)));
}

tc::Result<tc::Fileblock> OpenOrMake(std::uint32_t rows) {
  // An existing data file is opened as it is, and rows then has no effect.
  if (std::filesystem::exists("ITEMS.DAT")) return tc::Fileblock::Open("ITEMS");
  std::printf("making ITEMS with %u rows...\n", rows);
  auto fb = tc::Fileblock::Create("ITEMS", {sizeof(Item), {{10}, {16, true}}});
  if (!fb) return fb;
  for (std::uint32_t n = 1; n <= rows; ++n) {
    Item item{n, {}};
    NameOf(n, item.Name);
    auto ref = fb->Add(tc::BytesOf(item));
    if (!ref) return ref.Status();
    for (tamblin::KeyNumber k = 1; k <= 2; ++k)
      if (tc::Status s = fb->Index(k).Add(KeyOf(tc::BytesOf(item), k), *ref); !s) return s;
  }
  return fb;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::uint32_t rows = 1000000;
  QString screenshot;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rows") == 0) rows = static_cast<std::uint32_t>(std::stoul(argv[i + 1]));
    if (std::strcmp(argv[i], "--screenshot") == 0) screenshot = argv[i + 1];
  }
  // Engine, Fileblock, model and window are destroyed in reverse order of declaration, so each
  // goes before what it uses.
  auto engine = tc::Engine::Start({.PageBufferBytes = std::size_t{32} << 20});
  if (!engine) return std::fprintf(stderr, "%s\n", engine.Status().ToString().c_str()), 1;
  auto fb = OpenOrMake(rows);
  if (!fb) return std::fprintf(stderr, "ITEMS: %s\n", fb.Status().ToString().c_str()), 1;

  tamblin::qt::RecordColumns columns{{"Number", "Name"}, [](std::span<const std::byte> record) {
                                       Item item;
                                       std::memcpy(&item, record.data(), sizeof item);
                                       return QVariantList{item.Number, QString::fromLatin1(item.Name, strnlen(item.Name, 16))};
                                     }};
  tamblin::qt::IndexModel model(*fb, 1, columns, KeyOf);

  QWidget window;
  window.setWindowTitle("Tamblin: ITEMS");
  auto* layout = new QVBoxLayout(&window);
  auto* sortBy = new QComboBox;
  sortBy->addItems({"Sorted by number (index 1)", "Sorted by name (index 2)"});
  auto* view = new QTableView;
  view->setModel(&model);
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
  view->horizontalHeader()->setStretchLastSection(true);
  auto* count = new QLabel(QString("%1 rows").arg(model.rowCount()));
  layout->addWidget(sortBy);
  layout->addWidget(view);
  layout->addWidget(count);
  // Connected after addItems, whose first entry becomes current by itself; otherwise SetIndex
  // would run for the index the model already has. Entry 0 stands for index 1.
  QObject::connect(sortBy, &QComboBox::currentIndexChanged, [&](int i) {
    if (tc::Status s = model.SetIndex(static_cast<tamblin::KeyNumber>(i + 1)); !s)
      std::fprintf(stderr, "%s\n", s.ToString().c_str());
  });
  window.resize(720, 520);
  window.show();

  if (!screenshot.isEmpty()) {
    // Runs the handler above at once, so the middle row is looked up in name order.
    sortBy->setCurrentIndex(1);
    view->scrollTo(model.index(model.rowCount() / 2, 0), QAbstractItemView::PositionAtTop);
    // Runs once exec has started, since exit has no effect before that; processEvents lets pending
    // layout and painting happen before the grab.
    QTimer::singleShot(0, [&] {
      QApplication::processEvents();
      bool saved = window.grab().save(screenshot);
      QModelIndex top = view->indexAt(QPoint(2, 2));
      std::printf("row %d: %s\n", top.row() + 1,
                  top.siblingAtColumn(tamblin::qt::IndexModel::KeyColumn).data().toString().toUtf8().constData());
      app.exit(saved ? 0 : 1);
    });
  }
  return app.exec();
}
