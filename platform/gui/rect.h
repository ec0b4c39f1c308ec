// Client-area geometry in pixels: a rectangle is left/top
// inclusive and right/bottom exclusive.
#pragma once

namespace tamblin::gui {

struct Point {
  int x = 0;
  int y = 0;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace tamblin::gui
