// The demo's resources: the icon, the main menu, the dialogs NETTYPE, ABOUT, CUSTOMER and ORDER, and
// the command numbers the menu and the list windows send to the main window.
#pragma once

#include "platform/gui/icon.h"
#include "platform/gui/menu.h"
#include "platform/gui/transfer_dialog.h"

namespace tamblin::demo {

enum Command : int {
  CmAbout = 201,
  CmNewCustomer = 202,
  CmDeleteCustomer = 203,
  CmSearchCustomer = 204,
  CmEditCustomer = 205,
  CmCustomerStatus = 207,
  CmNewOrder = 302,
  CmDeleteOrder = 303,
  CmEditOrder = 305,
  CmFilterOrders = 306,
  CmOrderStatus = 307,
  CmRandomData = 350,
  CmEditCustomerPosted = 401,  // double click in the customer window
  CmEditOrderPosted = 402,     // double click in the order window
  CmCustomerChanged = 403,     // the customer window drew its current row
  CmSwitchWindow = 404,        // Tab in either window
  CmTile = 24336,
  CmCascade = 24337,
};

// Control ids of the mode dialog.
enum NetTypeControl : int { IdSingleUser = 101, IdMsNet = 102, IdNovell = 103 };

// Icon 1: a list window with its highlighted row, the main window's class icon.
gui::IconResource ProgramIcon();
gui::MenuDescription MainMenu();
gui::DialogResource NetTypeDialog();
gui::DialogResource AboutDialog();
gui::DialogResource CustomerDialogResource();
gui::DialogResource OrderDialogResource();

}  // namespace tamblin::demo
