#include "platform/gui/mdi_frame.h"

#include <algorithm>

#include <QAction>
#include <QHBoxLayout>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>

#include "platform/gui/posted_call.h"
#include "platform/gui/window.h"
#include "platform/gui/windows1252.h"

namespace tamblin::gui {

MdiFrame::MdiFrame(std::string_view title, const MenuDescription& menu) : area_(new QMdiArea(this)) {
  setWindowTitle(Windows1252ToQString(title));
  area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(area_);
  // A working size for the children made before the frame shows; Application::Run gives a
  // frame that nobody else sized most of the screen.
  resize(800, 600);
  setAttribute(Qt::WA_Resized, false);
  if (!menu.empty()) SetMenu(menu);
}

MdiFrame::~MdiFrame() = default;

void MdiFrame::OnCommand(int command) {
  if (command == CmTileChildren) Tile();
  if (command == CmCascadeChildren) Cascade();
}

void MdiFrame::PostCommand(int command) {
  PostCall(this, [this, command] { OnCommand(command); });
}

// --- Menu ----------------------------------------------------------------------------------

QAction* MdiFrame::AddCommand(QWidget* owner, const MenuEntry& entry) {
  auto* action = new QAction(Windows1252ToQString(entry.text), owner);
  const int command = entry.command;
  connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
  commands_[command] = action;
  return action;
}

void MdiFrame::AddEntries(const MenuDescription& entries) {
  for (const MenuEntry& entry : entries) {
    if (entry.separator) {
      bar_->addSeparator();
    } else if (!entry.items.empty() || entry.command == 0) {
      QMenu* popup = bar_->addMenu(Windows1252ToQString(entry.text));
      for (const MenuEntry& item : entry.items) {
        if (item.separator)
          popup->addSeparator();
        else
          popup->addAction(AddCommand(popup, item));
      }
    } else if (entry.rightEnd && rightBar_ != nullptr) {
      rightBar_->addAction(AddCommand(rightBar_, entry));
    } else {
      bar_->addAction(AddCommand(bar_, entry));
    }
  }
}

void MdiFrame::SetMenu(const MenuDescription& menu) {
  commands_.clear();
  // Not a QMenuBar itself: Qt then leaves a maximised child its own title bar instead of
  // putting the child's buttons in the bar's corner, where they would hide the right end.
  auto* holder = new QWidget(this);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  bar_ = new QMenuBar(holder);
  bar_->setNativeMenuBar(false);
  row->addWidget(bar_, 1);
  rightBar_ = nullptr;
  const bool hasRightEnd =
      std::any_of(menu.begin(), menu.end(), [](const MenuEntry& e) { return e.rightEnd && e.items.empty(); });
  if (hasRightEnd) {
    rightBar_ = new QMenuBar(holder);
    rightBar_->setNativeMenuBar(false);
    row->addWidget(rightBar_, 0);
  }
  AddEntries(menu);
  setMenuWidget(holder);  // deletes the previous bar
}

QAction* MdiFrame::MenuAction(int command) const {
  auto it = commands_.find(command);
  return it == commands_.end() ? nullptr : it->second;
}

unsigned MdiFrame::GetMenuState(int command) const {
  const QAction* action = MenuAction(command);
  if (!action) return MenuItemMissing;
  unsigned state = action->isChecked() ? MfChecked : MfUnchecked;
  if (!action->isEnabled()) state |= MfGrayed;
  return state;
}

void MdiFrame::CheckMenuItem(int command, bool checked) {
  if (QAction* action = MenuAction(command)) {
    action->setCheckable(checked || action->isCheckable());
    action->setChecked(checked);
  }
}

void MdiFrame::EnableMenuItem(int command, bool enabled) {
  if (QAction* action = MenuAction(command)) action->setEnabled(enabled);
}

// --- Children ------------------------------------------------------------------------------

bool MdiFrame::CreateChild(Window* child) {
  if (!child) return false;
  QMdiSubWindow* sub = area_->addSubWindow(child);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  child->AttachToFrame(this, sub);
  sub->show();
  child->LayoutClient(false);  // reports the size once, if showing did not
  child->SetupWindow();
  return true;
}

void MdiFrame::Tile() { area_->tileSubWindows(); }

void MdiFrame::Cascade() {
  QMdiSubWindow* active = area_->activeSubWindow();
  area_->cascadeSubWindows();
  // Qt's cascade may stack a window over the title bar of the one placed after it: the
  // places it chose are dealt out again in order from the top left, the active child last,
  // and each window is raised over the ones before it.
  std::vector<QMdiSubWindow*> order;
  for (QMdiSubWindow* sub : area_->subWindowList(QMdiArea::StackingOrder))
    if (sub->isVisible() && !sub->isMinimized() && sub != active) order.push_back(sub);
  if (active != nullptr && active->isVisible() && !active->isMinimized()) order.push_back(active);
  std::vector<QRect> places;
  for (QMdiSubWindow* sub : order) places.push_back(sub->geometry());
  std::sort(places.begin(), places.end(), [](const QRect& a, const QRect& b) {
    return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
  });
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i]->setGeometry(places[i]);
    order[i]->raise();
  }
  if (active != nullptr) area_->setActiveSubWindow(active);
}

void MdiFrame::Activate(Window* child) {
  if (child && child->SubWindow()) {
    area_->setActiveSubWindow(child->SubWindow());
    child->SetFocus();
  }
}

Window* MdiFrame::ActiveChild() const {
  QMdiSubWindow* sub = area_->currentSubWindow();
  return sub ? qobject_cast<Window*>(sub->widget()) : nullptr;
}

Window* MdiFrame::FocusedChild() const {
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
    if (auto* window = qobject_cast<Window*>(w); window && window->Frame() == this) return window;
  }
  return nullptr;
}

std::vector<Window*> MdiFrame::Children() const {
  std::vector<Window*> children;
  for (QMdiSubWindow* sub : area_->subWindowList(QMdiArea::CreationOrder))
    if (auto* window = qobject_cast<Window*>(sub->widget())) children.push_back(window);
  return children;
}

}  // namespace tamblin::gui
