// The resources as the demo's resource script describes them; sizes and positions are in
// dialog units.
#include "demo/resources.h"

namespace tamblin::demo {

namespace {

using gui::ControlKind;
using gui::ControlResource;

constexpr int Label = -1;  // the id of controls nobody refers to

// Takes the y of the edit field in the same row. The label is 10 high and the field 12, so the
// shift by 2 aligns their lower edges: in the row at 10, both end at 22. Labels end at x 62, just
// left of the fields at 66.
ControlResource LabelAt(const char* text, int y) {
  return {Label, ControlKind::Static, text, 4, y + 2, 58, 10, 0, gui::CtlRightAligned};
}

// The size counts the terminator and equals the length of the record's character array, such as 6
// for CustomerNo, which holds at most five characters.
ControlResource EditAt(int id, int x, int y, int cx, int size, unsigned flags = 0) {
  return {id, ControlKind::Edit, "", x, y, cx, 12, size, flags};
}

// Gives the buttons of the customer and order dialogs one common size. Two of them at x 50 and 114
// leave 50 units free on either side of a dialog 210 wide.
ControlResource Button(int id, const char* text, int x, int y, unsigned flags = 0) {
  return {id, ControlKind::PushButton, text, x, y, 46, 16, 0, flags};
}

}  // namespace

// The picture is 32 rows of 32 characters, and the table after it gives the colour of each letter.
// Every letter used in the rows has an entry there; the dot has none. A row must keep its 32
// characters when it is edited, or the columns below and above no longer line up. The h rows form
// the highlighted line of the list, and the s cells along the right and lower edges its shadow.
gui::IconResource ProgramIcon() {
  return {
      {
          "................................",
          ".kkkkkkkkkkkkkkkkkkkkkkkkkkkkk..",
          ".knnnnnnnnnnnnnnnnnnnnnnnnnnnk..",
          ".knnyyyyynnnnnnnnnnnlllnlllnnkss",
          ".knnnnynnnnnnnnnnnnnlllnlllnnkss",
          ".knnnnynnnnnnnnnnnnnlllnlllnnkss",
          ".knnnnynnnnnnnnnnnnnlllnlllnnkss",
          ".knnnnnnnnnnnnnnnnnnnnnnnnnnnkss",
          ".kbbbbbbbbbbbbbbbbbbbbbbbklllkss",
          ".kbbwwwwbwwwwwwwbwwwwwwbbklllkss",
          ".kbbbbbbbbbbbbbbbbbbbbbbbklllkss",
          ".kwwwwwwwwwwwwwwwwwwwwwwwklllkss",
          ".kwwggggwgggggwwwgggggwwwklllkss",
          ".kwwwwwwwwwwwwwwwwwwwwwwwklllkss",
          ".kwwwwwwwwwwwwwwwwwwwwwwwklllkss",
          ".kwwggggwgggggggwgggwwwwwklllkss",
          ".kwwwwwwwwwwwwwwwwwwwwwwwkddlkss",
          ".khhhhhhhhhhhhhhhhhhhhhhhkddlkss",
          ".khhwwwwhwwwwwwwhwwwwwhhhkddlkss",
          ".khhhhhhhhhhhhhhhhhhhhhhhkddlkss",
          ".kwwwwwwwwwwwwwwwwwwwwwwwkddlkss",
          ".kwwggggwgggggggwgggwwwwwklllkss",
          ".kwwwwwwwwwwwwwwwwwwwwwwwklllkss",
          ".kwwwwwwwwwwwwwwwwwwwwwwwklllkss",
          ".kwwggggwgggggwwwgggggwwwklllkss",
          ".kwwwwwwwwwwwwwwwwwwwwwwwklllkss",
          ".kwwwwwwwwwwwwwwwwwwwwwwwklllkss",
          ".kwwwwwwwwwwwwwwwwwwwwwwwklllkss",
          ".kwwwwwwwwwwwwwwwwwwwwwwwklllkss",
          ".kkkkkkkkkkkkkkkkkkkkkkkkkkkkkss",
          "...sssssssssssssssssssssssssssss",
          "...sssssssssssssssssssssssssssss",
      },
      {{'k', gui::Rgb(0, 0, 0)},       {'n', gui::Rgb(0, 0, 128)},     {'y', gui::Rgb(255, 255, 0)},
       {'l', gui::Rgb(192, 192, 192)}, {'w', gui::Rgb(255, 255, 255)}, {'b', gui::Rgb(0, 128, 128)},
       {'g', gui::Rgb(128, 128, 128)}, {'h', gui::Rgb(0, 0, 255)},     {'d', gui::Rgb(96, 96, 96)},
       {'s', gui::Rgb(64, 64, 64)}},
  };
}

// The first and last entries are commands in the menu bar itself, marked by an exclamation mark,
// while the others open popups. New, Delete, Edit and Status appear under both Customer and
// Orders, so it is the command number that tells them apart. The commands from 401 to 404 are
// absent here because they come from the list windows and not from a menu choice.
gui::MenuDescription MainMenu() {
  using gui::MenuCommand;
  using gui::MenuPopup;
  return {
      MenuCommand("&About!", CmAbout),
      MenuPopup("&Customer", {MenuCommand("&New", CmNewCustomer),
                              MenuCommand("&Delete", CmDeleteCustomer),
                              MenuCommand("&Search", CmSearchCustomer),
                              MenuCommand("&Edit", CmEditCustomer),
                              MenuCommand("Sta&tus", CmCustomerStatus)}),
      MenuPopup("&Orders", {MenuCommand("&New", CmNewOrder), MenuCommand("&Delete", CmDeleteOrder),
                            MenuCommand("&Edit", CmEditOrder),
                            MenuCommand("&Filter orders", CmFilterOrders),
                            MenuCommand("Sta&tus", CmOrderStatus)}),
      MenuPopup("&Window", {MenuCommand("&Cascade", CmCascade), MenuCommand("&Tile", CmTile)}),
      MenuCommand("&Generate Random Data!", CmRandomData, true),
  };
}

// Offers the three modes as radio buttons, whose ids are the NetTypeControl values. The resource
// marks none of them as chosen.
gui::DialogResource NetTypeDialog() {
  gui::DialogResource r;
  r.name = "NETTYPE";
  r.caption = "Mode of operation";
  r.width = 172;
  r.height = 75;
  r.fontFace = "Helv";
  // Only the first radio button starts a group, so the three belong together and choosing one
  // clears the others. The frame of width 1 at x 116 is a vertical line between the group box,
  // which ends at 110, and the buttons, which begin at 124. Ids 1 and 2 are the same numbers as
  // IdOk and IdCancel.
  r.controls = {
      {104, ControlKind::GroupBox, "", 6, 6, 104, 62, 0, 0},
      {IdSingleUser, ControlKind::AutoRadio, "&Single user", 14, 16, 88, 12, 0, gui::CtlGroupStart},
      {IdMsNet, ControlKind::AutoRadio, "&MS-Net, Share", 14, 32, 88, 12, 0, 0},
      {IdNovell, ControlKind::AutoRadio, "&Novell", 14, 48, 88, 12, 0, 0},
      {105, ControlKind::Frame, "", 116, 6, 1, 62, 0, 0},
      {1, ControlKind::PushButton, "OK", 124, 10, 42, 14, 0, gui::CtlDefault},
      {2, ControlKind::PushButton, "Cancel", 124, 30, 42, 14, 0, 0},
  };
  return r;
}

// Line breaks in the texts are explicit, and each control's height follows its number of lines: 30
// for three, 10 for one and 22 for two. The OK button is centred: (182 - 46) / 2 is 68.
gui::DialogResource AboutDialog() {
  gui::DialogResource r;
  r.name = "ABOUT";
  r.caption = "About";
  r.width = 182;
  r.height = 123;
  r.fontFace = "Helv";
  r.controls = {
      {101, ControlKind::Frame, "", 6, 6, 170, 88, 0, 0},
      {Label, ControlKind::Icon, "", 14, 14, 20, 20, 0, 0},
      {Label, ControlKind::CenteredText,
       "Demonstration Program for\nTamblin\nwith multiple browser windows", 38, 12, 132, 30, 0, 0},
      {Label, ControlKind::CenteredText, "Tamblin 5.40", 38, 48, 132, 10, 0, 0},
      {Label, ControlKind::CenteredText,
       "This program is part of the Tamblin toolbox.\nIt may be copied and used freely.", 10, 66,
       162, 22, 0, 0},
      {1, ControlKind::PushButton, "OK", 68, 100, 46, 16, 0, gui::CtlDefault},
  };
  return r;
}

// The edit fields stand in the order of CustomerRecord's members after FreeLink, and their sizes
// are those of the arrays: 6 + 16 + 16 + 26 + 21 + 3 + 11 + 13 is 112, the 116 bytes of the record
// less the 4 of FreeLink. A field that is added, moved or resized must be changed in the record
// and here together.
gui::DialogResource CustomerDialogResource() {
  gui::DialogResource r;
  r.name = "CUSTOMER";
  r.caption = "Customer Information";
  r.width = 210;
  r.height = 172;
  r.fontFace = "Helv";
  // Rows are 16 units apart. City and state share one row under a single label, yet they are two
  // fields with their own ids, 104 and 105.
  r.controls = {
      {Label, ControlKind::Frame, "", 4, 4, 202, 124, 0, 0},
      LabelAt("Customer#:", 10),   EditAt(100, 66, 10, 36, 6),
      LabelAt("Last name:", 26),   EditAt(101, 66, 26, 80, 16),
      LabelAt("First name:", 42),  EditAt(102, 66, 42, 80, 16),
      LabelAt("Address:", 58),     EditAt(103, 66, 58, 132, 26),
      LabelAt("City, State:", 74), EditAt(104, 66, 74, 104, 21), EditAt(105, 174, 74, 24, 3),
      LabelAt("Zip code:", 90),    EditAt(106, 66, 90, 56, 11),
      LabelAt("Phone:", 106),      EditAt(107, 66, 106, 64, 13),
      Button(1, "OK", 50, 144, gui::CtlDefault),
      Button(2, "Cancel", 114, 144),
  };
  return r;
}

// Follows OrderRecord in the same way: 6 + 26 + 11 + 11 is 54, the 58 bytes of the record less
// FreeLink.
gui::DialogResource OrderDialogResource() {
  gui::DialogResource r;
  r.name = "ORDER";
  r.caption = "Order Information";
  r.width = 210;
  r.height = 126;
  r.fontFace = "Helv";
  // The customer number is disabled, so an order cannot be moved to another customer by typing. It
  // still has to be listed, because it takes the first 6 of the 54 bytes.
  r.controls = {
      {108, ControlKind::Frame, "", 4, 4, 202, 78, 0, 0},
      LabelAt("Customer#:", 10), EditAt(100, 66, 10, 36, 6, gui::CtlDisabled),
      LabelAt("Product:", 26),   EditAt(101, 66, 26, 132, 26),
      LabelAt("Amount:", 42),    EditAt(102, 66, 42, 56, 11),
      LabelAt("Balance:", 58),   EditAt(103, 66, 58, 56, 11),
      Button(1, "OK", 50, 98, gui::CtlDefault),
      Button(2, "Cancel", 114, 98),
  };
  return r;
}

}  // namespace tamblin::demo
