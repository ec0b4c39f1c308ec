// The example program's own error codes. The folder and the file are named like the library's
// engine/error_codes.h on purpose: the installed headers are all reached through tamblin/, so
// a program's own engine/ folder on its include path does not stand in for one of them.
#pragma once

namespace people {

enum class ErrorCode : int {
  None = 0,
  EngineFailed = 1,  // a Tamblin call failed: its code and message are printed
  WrongCount = 2,
};

}  // namespace people
