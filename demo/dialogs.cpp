#include "demo/dialogs.h"

#include <span>

#include "demo/customer_order_files.h"
#include "demo/resources.h"
#include "platform/gui/transfer_dialog.h"

namespace tamblin::demo {

namespace {

bool Run(gui::DialogResource resource, QWidget* parent, std::string_view caption,
         std::span<std::uint8_t> transfer) {
  gui::TransferDialog dialog(std::move(resource));
  dialog.SetCaption(caption.substr(0, std::min<std::size_t>(caption.size(), MaxDialogCaption)));
  return dialog.Execute(parent, transfer) == gui::DialogOk;
}

}  // namespace

bool RunCustomerDialog(QWidget* parent, std::string_view caption) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(&CustomerBuffer);
  return Run(CustomerDialogResource(), parent, caption,
             std::span<std::uint8_t>(bytes + 4, sizeof CustomerBuffer - 4));
}

bool RunOrderDialog(QWidget* parent, std::string_view caption) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(&OrderBuffer);
  return Run(OrderDialogResource(), parent, caption,
             std::span<std::uint8_t>(bytes + 4, sizeof OrderBuffer - 4));
}

}  // namespace tamblin::demo
