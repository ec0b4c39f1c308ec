#include "platform/gui/font.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <algorithm>

namespace tamblin::gui {

Font::Font(const LogicalFont& description) : null_(false), description_(description) {
  QFont font = QApplication::font();
  if (!description.faceName.empty()) font.setFamily(QString::fromStdString(description.faceName));
  const int family = description.pitchAndFamily & 0xF0;
  if ((description.pitchAndFamily & 0x03) == FixedPitch || family == FamilyModern) {
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    if (description.faceName.empty()) font.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
  } else if (family == FamilyRoman) {
    font.setStyleHint(QFont::Serif);
  } else if (family == FamilySwiss) {
    font.setStyleHint(QFont::SansSerif);
  }
  if (description.pixelHeight > 0)
    font.setPixelSize(description.pixelHeight);
  else if (description.pointSize > 0)
    font.setPointSize(description.pointSize);
  font.setWeight(static_cast<QFont::Weight>(std::clamp(description.weight, 1, 1000)));
  font.setItalic(description.italic);
  // Whole-pixel advances, so that a fixed font's columns are multiples of its cell width.
  font.setHintingPreference(QFont::PreferFullHinting);
  font_ = font;
}

TextMetrics Font::Metrics() const { return MetricsOf(ToQFont()); }

QFont Font::ToQFont() const { return null_ ? QApplication::font() : font_; }

LogicalFont SystemFixedFontDescription() {
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  LogicalFont d;
  d.faceName = fixed.family().toStdString();
  d.pointSize = fixed.pointSize() > 0 ? fixed.pointSize() : 0;
  d.pixelHeight = fixed.pointSize() > 0 ? 0 : fixed.pixelSize();
  d.weight = fixed.weight();
  d.italic = fixed.italic();
  d.pitchAndFamily = FixedPitch | FamilyModern;
  return d;
}

Font SystemFixedFont() { return Font(SystemFixedFontDescription()); }

Font CreateFontFromDescription(const LogicalFont& description) { return Font(description); }

namespace {

// The widest advance among the printable characters of Windows-1252, the text the windows show.
int WidestOfCodePage(const QFontMetrics& fm) {
  int widest = 1;
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b >= 0x7F && b < 0xA0) continue;  // as code points these are controls
    widest = std::max(widest, fm.horizontalAdvance(QChar(b)));
  }
  return widest;
}

}  // namespace

TextMetrics MetricsOf(const QFont& font) {
  const QFontMetrics fm(font);
  TextMetrics m;
  m.ascent = fm.ascent();
  m.descent = fm.descent();
  m.height = fm.height();
  m.externalLeading = std::max(0, fm.leading());
  m.aveCharWidth = std::max(1, fm.averageCharWidth());
  // The widest character is the widest of the code page's: fonts report a wider maximum for
  // glyphs outside it, and some fixed-pitch fonts do not even say they are fixed, which would
  // skew the column arithmetic of a fixed font. For a fixed font this is its cell width.
  m.maxCharWidth = QFontInfo(font).fixedPitch() ? fm.horizontalAdvance(QLatin1Char('M')) : WidestOfCodePage(fm);
  return m;
}

}  // namespace tamblin::gui
