// The English texts of the engine's error codes.
#pragma once

#include <cstdint>
#include <string>

namespace tamblin {

// 2 = English, the only table; 0 switches messages off.
extern std::uint8_t MessageLanguage;

std::string ErrorMessage(std::int16_t code);

}  // namespace tamblin
