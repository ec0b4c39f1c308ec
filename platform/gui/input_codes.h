// The numeric codes that travel with input messages to a Window's handlers: virtual keys,
// mouse key-state flags, scroll-bar identifiers and requests, and system commands.
#pragma once

namespace tamblin::gui {

// Virtual-key codes. Digits and capital letters are their ASCII codes ('0'..'9', 'A'..'Z').
enum VirtualKey : int {
  VkBack = 0x08,
  VkTab = 0x09,
  VkReturn = 0x0D,
  VkShift = 0x10,
  VkControl = 0x11,
  VkMenu = 0x12,  // Alt
  VkPause = 0x13,
  VkCapital = 0x14,
  VkEscape = 0x1B,
  VkSpace = 0x20,
  VkPrior = 0x21,  // Page Up
  VkNext = 0x22,   // Page Down
  VkEnd = 0x23,
  VkHome = 0x24,
  VkLeft = 0x25,
  VkUp = 0x26,
  VkRight = 0x27,
  VkDown = 0x28,
  VkInsert = 0x2D,
  VkDelete = 0x2E,
  VkF1 = 0x70,  // F1..F12 are VkF1 + 0..11
  VkF4 = 0x73,
  VkF12 = 0x7B,
};

// Key and button state passed with mouse messages.
enum MouseKeys : unsigned {
  MkLButton = 0x0001,
  MkRButton = 0x0002,
  MkShift = 0x0004,
  MkControl = 0x0008,
  MkMButton = 0x0010,
};

// Scroll bars of a window.
enum ScrollBarId : int { SbHorz = 0, SbVert = 1 };

// Scroll-bar requests. The horizontal bar uses the same numbers (line left = 0, ...).
enum ScrollRequest : int {
  SbLineUp = 0,
  SbLineDown = 1,
  SbPageUp = 2,
  SbPageDown = 3,
  SbThumbPosition = 4,
  SbThumbTrack = 5,
  SbTop = 6,
  SbBottom = 7,
  SbEndScroll = 8,
};

// System commands.
enum SystemCommand : unsigned {
  ScSize = 0xF000,
  ScMove = 0xF010,
  ScMinimize = 0xF020,
  ScMaximize = 0xF030,
  ScNextWindow = 0xF040,
  ScClose = 0xF060,
  ScRestore = 0xF120,
};

// Class style bits that the windows of this layer honour: a change of width (height) makes
// the whole client area invalid, to be erased and painted again.
enum ClassStyle : unsigned {
  CsVRedraw = 0x0001,
  CsHRedraw = 0x0002,
};

// Window style bits that the windows of this layer honour.
enum WindowStyle : unsigned {
  WsHScroll = 0x00100000,
  WsVScroll = 0x00200000,
};

}  // namespace tamblin::gui
