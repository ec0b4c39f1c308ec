// Fonts as the windows layer describes them: a logical description (face, size, weight,
// pitch and family) from which a font is created, the system's fixed-pitch font, and the
// text metrics of a font.
#pragma once

#include <QFont>
#include <cstdint>
#include <string>

namespace tamblin::gui {

// Pitch (low two bits) and family (high nibble) of a logical font.
enum FontPitchFamily : std::uint8_t {
  DefaultPitch = 0x00,
  FixedPitch = 0x01,
  VariablePitch = 0x02,
  FamilyRoman = 0x10,
  FamilySwiss = 0x20,
  FamilyModern = 0x30,
};

enum FontWeight : int { WeightNormal = 400, WeightBold = 700 };

struct LogicalFont {
  std::string faceName;  // empty: whatever family fits the pitch and family byte
  int pointSize = 0;     // 0: the application font's size
  int pixelHeight = 0;   // when not 0, the character height in pixels instead of pointSize
  int weight = WeightNormal;
  bool italic = false;
  std::uint8_t pitchAndFamily = DefaultPitch;
};

struct TextMetrics {
  int height = 0;           // ascent + descent
  int ascent = 0;
  int descent = 0;
  int externalLeading = 0;  // extra space the font suggests between lines
  int aveCharWidth = 0;
  int maxCharWidth = 0;
};

// A created font. A default-constructed Font is the null font (handle 0).
class Font {
 public:
  Font() = default;
  explicit Font(const LogicalFont& description);

  bool IsNull() const { return null_; }
  explicit operator bool() const { return !null_; }
  const LogicalFont& Description() const { return description_; }
  TextMetrics Metrics() const;
  // The Qt font; for the null font, the application font.
  QFont ToQFont() const;

 private:
  bool null_ = true;
  LogicalFont description_;
  QFont font_;
};

// The description of the system's fixed-pitch font.
LogicalFont SystemFixedFontDescription();
Font SystemFixedFont();
Font CreateFontFromDescription(const LogicalFont& description);

TextMetrics MetricsOf(const QFont& font);

}  // namespace tamblin::gui
