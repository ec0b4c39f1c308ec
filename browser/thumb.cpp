// Thumb positions: where the current entry lies on the scroll bar's scale, and which entry a
// thumb position stands for.
#include <cstdlib>

#include "browser/browser_data.h"
#include "engine/status.h"
#include "index/keys.h"

namespace tamblin {

namespace {

BrowserStatus EngineStatus() { return EngineOk ? BrowseOk : ErrorClass(); }

}  // namespace

// How far the scale is stretched beyond its range so that the thumb reaches both ends while
// the first and last entries are still some way from the index's ends: the fewer keys per
// scale step, the larger the stretch.
std::uint16_t ThumbExtension(std::uint16_t range, std::int32_t keys) {
  if (keys < 1) keys = 1;
  auto part = [range](int d) -> int { return range / d == 0 ? 2 : range / (range / d); };
  std::int32_t q = range / keys;
  int e;
  if (q == 0) e = 2;
  else if (q == 1) e = part(4);
  else if (q == 2) e = part(8);
  else if (q <= 4) e = part(10);
  else if (q <= 10) e = part(25);
  else if (q <= 20) e = part(50);
  else if (q <= 25) e = range;
  else if (q <= 33) e = 2 * range;
  else e = static_cast<std::uint16_t>(4 * range);
  if (e < 2) e = 2;
  return static_cast<std::uint16_t>(e & ~1);
}

namespace {

struct Probe {
  KeyString Key;
  RecordRef Ref = 0;
  std::uint16_t Asked = 0;
  std::uint16_t Computed = 0;
};

}  // namespace

void BrowserData::ThumbPosition(std::uint16_t& position, std::uint16_t range,
                                const KeyString& key, RecordRef ref) {
  position = 0;
  SetStatus(BeginAccess());
  if (!StatusOk) return;
  std::int32_t keys = UsedKeys(Fileblock, KeyNumber);
  if (!EngineOk) {
    // The count's failure is the result; the bracket is closed without overwriting it.
    BrowserStatus failed = EngineStatus();
    EndAccessAfterFailure();
    SetStatus(failed);
    return;
  }
  if (keys > 1) {
    std::uint16_t e = ThumbExtension(range, keys);
    std::uint16_t found = 0;
    ApproxRelativePosition(Fileblock, KeyNumber, found, static_cast<std::uint16_t>(range + e),
                           key, ref);
    BrowserStatus status = EngineStatus();
    if (status != BrowseOk) {
      EndAccessAfterFailure();
      SetStatus(status);
      return;
    }
    std::uint16_t half = e / 2;
    position = found <= half ? 0 : static_cast<std::uint16_t>(found - half);
    if (position > range) position = range;
  }
  SetStatus(EndAccess());
}

void BrowserData::KeyForThumb(std::uint16_t position, std::uint16_t range, KeyString& key,
                              RecordRef& ref) {
  key = KeyString();
  ref = 0;
  if (position == 0 || position >= range) {
    // The two ends address the ends of the whole index.
    WorkRow work;
    KeyString top;
    while (top.Length < MaxKeyLen) top.Text[top.Length++] = 0xFF;
    if (position == 0)
      StartWorkRow(*work, KeyString(), 0);
    else
      StartWorkRow(*work, top, LargestRef);
    SetStatus(SearchAccepted(*work, position == 0 ? 1 : -1));
    if (StatusOk) {
      key = work->Key;
      ref = work->Ref;
    }
    return;
  }
  SetStatus(BeginAccess());
  if (!StatusOk) return;
  if (Bisect(position, range, key, ref) == BrowseOk)
    SetStatus(EndAccess());
  else
    EndAccessAfterFailure();
}

// Bisects the asked positions until it finds the entry whose own thumb position, computed as
// the thumb shows it, is nearest to `position`.
BrowserStatus BrowserData::Bisect(std::uint16_t position, std::uint16_t range, KeyString& key,
                                  RecordRef& ref) {
  Probe lo;
  Probe hi;
  while (hi.Key.Length < MaxKeyLen) hi.Key.Text[hi.Key.Length++] = 0xFF;
  hi.Ref = LargestRef;
  hi.Asked = hi.Computed = range;
  std::uint16_t mid = range / 2;
  for (;;) {
    Probe probe;
    probe.Asked = mid;
    ApproxKeyAndRef(Fileblock, KeyNumber, mid, range, probe.Key, probe.Ref);
    SetStatus(EngineStatus());
    if (StatusOk) ThumbPosition(probe.Computed, range, probe.Key, probe.Ref);
    if (!StatusOk) return BrowseFailed;

    const Probe* result = nullptr;
    if (probe.Computed == position) {
      result = &probe;
    } else {
      (probe.Computed > position ? hi : lo) = probe;
      if ((lo.Key == hi.Key && lo.Ref == hi.Ref) || lo.Computed == hi.Computed) {
        result = &probe;
      } else {
        mid = static_cast<std::uint16_t>((lo.Asked + hi.Asked) / 2);
        if (mid == lo.Asked || mid == hi.Asked) {
          // Nearest computed position wins; ties go to the probe, then Lo, then Hi.
          auto distance = [position](const Probe& p) { return std::abs(p.Computed - position); };
          result = &probe;
          if (distance(lo) < distance(*result)) result = &lo;
          if (distance(hi) < distance(*result)) result = &hi;
        }
      }
    }
    if (result != nullptr) {
      key = result->Key;
      ref = result->Ref;
      return BrowseOk;
    }
  }
}

}  // namespace tamblin
