// Pictures of the demo's main states for the README and for looking at: written only when
// TAMBLIN_SCREENSHOTS names a folder (scripts/screenshot does).
#include <QDialog>
#include <cstdlib>
#include <filesystem>

#include "demo/resources.h"
#include "demo_fixture.h"
#include "gui/gui_test_support.h"
#include "platform/gui/screenshot.h"

namespace tamblin::test {
namespace {

class DemoScreenshots : public DemoTest {
 protected:
  void SetUp() override {
    const char* out = std::getenv("TAMBLIN_SCREENSHOTS");
    if (out == nullptr || *out == 0) GTEST_SKIP() << "TAMBLIN_SCREENSHOTS is not set";
    out_ = std::filesystem::absolute(out);
    std::filesystem::create_directories(out_);
    DemoTest::SetUp();
  }
  void Save(QWidget& widget, const std::string& name) {
    EXPECT_TRUE(gui::GrabToPng(widget, (out_ / name).string())) << name;
  }
  // A dialog play that takes a picture of the dialog as the user would see it, then cancels
  // (or ends it with `result`).
  DemoScript::DialogPlay Picture(const std::string& name, int result = gui::DialogCancel) {
    return [this, name, result](gui::TransferDialog& d) {
      if (d.Dialog() != nullptr) {
        d.Dialog()->adjustSize();
        Save(*d.Dialog(), name);
      }
      return result;
    };
  }
  std::filesystem::path out_;
};

TEST_F(DemoScreenshots, MainStates) {
  script_.Answer({true, true});
  script_.modePlay = Picture("demo-mode-dialog.png", gui::DialogOk);  // when the engine asks
  demo::MainWindow& main = Start();
  main.resize(1100, 640);
  Pump();
  Save(main, "demo-empty.png");
  main.OnCommand(demo::CmRandomData);
  Pump();
  Save(main, "demo.png");
  for (int i = 0; i < 3; ++i) gui::testing::SendKey(main.Customers(), QEvent::KeyPress, Qt::Key_Down);
  Pump();
  main.OnCommand(demo::CmCascade);
  Pump();
  Save(main, "demo-cascaded.png");
  script_.Play(Picture("demo-customer-dialog.png"));
  main.OnCommand(demo::CmEditCustomer);
  script_.Play(Picture("demo-order-dialog.png"));
  main.OnCommand(demo::CmEditOrder);
}

}  // namespace
}  // namespace tamblin::test
