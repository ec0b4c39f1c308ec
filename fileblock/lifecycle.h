// Making, opening, flushing and closing Fileblocks.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/types.h"

namespace tamblin {

struct KeyDescription {
  std::uint8_t KeyLength = 0;
  bool AllowDuplicates = false;
};

// keys holds at least indexCount descriptions (the engine's callers pass 100).
void MakeFileblock(std::string_view name, std::int32_t recordLength, std::uint16_t indexCount,
                   const KeyDescription keys[]);
void OpenFileblock(Fileblock& fb, std::string_view name, bool readOnly, bool allReadOnly,
                   bool saveMode, bool netUsed);
void FlushFileblock(Fileblock fb);
// False when the file system of the Fileblock's files cannot make writes durable: the system
// refuses to commit them (fdatasync answers EINVAL or EROFS), so every flush falls back to
// closing a duplicate handle and save mode cannot protect the files against a power cut.
// A save-mode open has asked already about the data and dialog files (it makes its journal
// stamp durable in both); what no flush has answered yet is asked now.
[[nodiscard]] bool FileblockCanSync(Fileblock fb);
void CloseFileblock(Fileblock& fb);

}  // namespace tamblin
