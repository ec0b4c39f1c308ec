// The customer and the order dialog: they show and edit CustomerBuffer and OrderBuffer from
// offset 4 (the fields after the free link) under a caption of their own.
#pragma once

#include <string_view>

class QWidget;

namespace tamblin::demo {

inline constexpr int MaxDialogCaption = 20;

// True when the dialog ended with OK; the buffer then holds what the user typed.
bool RunCustomerDialog(QWidget* parent, std::string_view caption);
bool RunOrderDialog(QWidget* parent, std::string_view caption);

}  // namespace tamblin::demo
