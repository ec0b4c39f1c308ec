/*
 * Asks the current Qt style for decoration sizes at each call; both scroll-bar metrics share one
 * style value, as do both frame metrics, and an unlisted number gives 0.
 */
#include "platform/gui/system_metrics.h"

#include <QApplication>
#include <QStyle>

namespace tamblin::gui {

int GetSystemMetric(SystemMetric which) {
  QStyle* style = QApplication::style();
  switch (which) {
    case SmCxVScroll:
    case SmCyHScroll: return style->pixelMetric(QStyle::PM_ScrollBarExtent);
    case SmCyCaption: return style->pixelMetric(QStyle::PM_TitleBarHeight);
    case SmCxDlgFrame:
    case SmCyDlgFrame: return style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
  }
  return 0;
}

}  // namespace tamblin::gui
