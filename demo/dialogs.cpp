/*
 * Runs the customer and the order dialog over the shared record buffers. Both go through one
 * helper, which hands the dialog the buffer's bytes to show and to fill.
 */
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
  // A caption longer than 20 characters is cut; a shorter one, such as "New", passes whole.
  dialog.SetCaption(caption.substr(0, std::min<std::size_t>(caption.size(), MaxDialogCaption)));
  return dialog.Execute(parent, transfer) == gui::DialogOk;
}

}  // namespace

bool RunCustomerDialog(QWidget* parent, std::string_view caption) {
  return Run(CustomerDialogResource(), parent, caption, FieldBytes(CustomerBuffer));
}

bool RunOrderDialog(QWidget* parent, std::string_view caption) {
  return Run(OrderDialogResource(), parent, caption, FieldBytes(OrderBuffer));
}

}  // namespace tamblin::demo
