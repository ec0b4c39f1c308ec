// The MDI frame window: a main window whose client area holds child
// Windows, with a menu bar built from a description and commands dispatched by number.
#pragma once

#include <QMainWindow>
#include <map>
#include <string_view>
#include <vector>

#include "platform/gui/menu.h"

class QAction;
class QMdiArea;
class QMenuBar;

namespace tamblin::gui {

class Window;

// The framework's own command numbers for arranging the children.
enum FrameCommand : int { CmTileChildren = 24336, CmCascadeChildren = 24337 };

class MdiFrame : public QMainWindow {
  Q_OBJECT

 public:
  // The title is Windows-1252.
  MdiFrame(std::string_view title, const MenuDescription& menu = {});
  ~MdiFrame() override;

  // Runs once before the frame is first shown (Application::Run); the framework's set-up.
  virtual void SetupWindow() {}
  // A menu command or a posted command. The default tiles or cascades for the framework's
  // command numbers and ignores the rest.
  virtual void OnCommand(int command);
  // Runs OnCommand(command) after the current message has been handled.
  void PostCommand(int command);

  // The bar's items from the left; the right-end item sits on a bar of its own beside it,
  // so that it stays where it is whatever a maximised child shows (a maximised child keeps
  // its own title bar and buttons).
  void SetMenu(const MenuDescription& menu);
  // The bar of the items from the left, and the one at the right end (null when none).
  QMenuBar* MenuBar() const { return bar_; }
  QMenuBar* RightEndBar() const { return rightBar_; }
  // MfChecked when the item shows a check mark, MfUnchecked when not, MenuItemMissing when no
  // item has the command.
  unsigned GetMenuState(int command) const;
  void CheckMenuItem(int command, bool checked);
  void EnableMenuItem(int command, bool enabled);
  QAction* MenuAction(int command) const;

  // Places the window (which the frame then owns) in the client area, shows it, and runs its
  // SetupWindow. False when the window is null.
  bool CreateChild(Window* child);
  void Tile();
  // Overlaps the children from the top left, each one's title bar below the one before it
  // and left uncovered; the active child comes last, on top.
  void Cascade();
  void Activate(Window* child);
  // The active child (the one whose caption shows it), or null.
  Window* ActiveChild() const;
  // The child holding the keyboard focus, or null when the focus is elsewhere.
  Window* FocusedChild() const;
  std::vector<Window*> Children() const;
  QMdiArea* Client() const { return area_; }

 private:
  void AddEntries(const MenuDescription& entries);
  QAction* AddCommand(QWidget* owner, const MenuEntry& entry);

  QMdiArea* area_;
  QMenuBar* bar_ = nullptr;
  QMenuBar* rightBar_ = nullptr;
  std::map<int, QAction*> commands_;
};

}  // namespace tamblin::gui
