// The demo's main window: an MDI frame with the main menu that starts the engine, opens the
// customer and the order Fileblock, shows a list window for each, and dispatches the menu's
// and the list windows' commands.
#pragma once

#include "demo/customer_window.h"
#include "demo/order_window.h"
#include "platform/gui/mdi_frame.h"

namespace tamblin::demo {

inline constexpr const char* MainTitle = "Tamblin and Browser MDI Demo";
inline constexpr const char* ApplicationName = "Browser Demo";
inline constexpr std::int32_t MemoryLeftToOthers = 500000;

class MainWindow : public gui::MdiFrame {
 public:
  // Runs the start-up sequence and creates both list windows; Started() tells whether that
  // worked (the program then ends, see Start).
  MainWindow();
  // Destroys the list windows, closes customers and orders, and stops the engine.
  ~MainWindow() override;

  // What the program does after constructing the main window: false when start-up failed,
  // after "Fileblock could not be initialized." (or nothing, for a cancelled mode dialog).
  bool Started() const { return started_; }

  void SetupWindow() override;
  void OnCommand(int command) override;

  CustomerWindow* Customers() const { return customerWindow_; }
  OrderWindow* Orders() const { return orderWindow_; }

 private:
  enum class Startup { Done, Failed, Cancelled };
  Startup RunStartup();
  bool CreateListWindows();
  void Arrange(bool tile);
  void SwitchWindow();
  void RecordFocusChild();
  void About();
  void ShowStatus(DemoListWindow& window, Fileblock fb);
  void RandomData();

  CustomerWindow* customerWindow_ = nullptr;
  OrderWindow* orderWindow_ = nullptr;
  gui::Window* startFocusChild_ = nullptr;
  gui::Window* focusChild_ = nullptr;
  bool started_ = false;
};

}  // namespace tamblin::demo
