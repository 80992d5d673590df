/*
 * Builds the key table once and turns mouse presses and releases into strokes for the sink.
 * MouseDown finds the slot and remembers it in pressed_, and MouseUp closes that slot's stroke or
 * carries out its action. The Shift latch is a flag kept here: the sink sees Shift go down and up
 * around a single key, not for as long as the latch is on.
 */
#include "shell/menu/SkbKeys.h"

#include <initializer_list>

namespace {

constexpr int kKeyWidth = 38;
constexpr int kKeyHeight = 39;

// Fills slots in call order and does not check next against kSkbSlots. BuildTable uses 60 of the
// 151 slots: 51 from the rows and 9 added singly.
struct TableBuilder {
  TSkbKeyTable table{};
  int next = 0;

  void Add(TSkbRect rect, uint8_t vkey, uint8_t second = 0, TSkbAction action = TSkbAction::None) {
    table[next++] = TSkbKey{rect, vkey, second, action};
  }
  // A row of ordinary keys side by side from its left edge.
  void Row(int left, int top, std::initializer_list<uint8_t> keys) {
    int x = left;
    for (uint8_t key : keys) {
      Add({x, top, kKeyWidth, kKeyHeight}, key);
      // Neighbours share an edge: the first key of the top row spans 0 to 38 and the second starts
      // at 38, so x = 38 hits neither.
      x += kKeyWidth;
    }
  }
};

TSkbKeyTable BuildTable() {
  TableBuilder b;
  b.Row(0, 0, {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', vk::kOemMinus, vk::kOemPlus});
  b.Row(54, 40, {'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', vk::kOem4, vk::kOem6});
  b.Row(63, 79, {'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', vk::kOem1});
  b.Row(54, 118,
        {'Z', 'X', 'C', 'V', 'B', 'N', 'M', vk::kSubtract, vk::kOemComma, vk::kOemPeriod, vk::kOem2,
         vk::kOem5, vk::kOem3});
  b.Row(0, 158, {vk::kUp, vk::kDown, vk::kLeft, vk::kRight});

  b.Add({456, 0, 53, kKeyHeight}, vk::kBack);
  b.Add({0, 40, 53, kKeyHeight}, vk::kTab);
  b.Add({0, 79, 61, kKeyHeight}, vk::kCapital);
  b.Add({448, 79, 61, kKeyHeight}, vk::kReturn);
  // With an action set, a press sends no Shift stroke; it is the latch that changes, on release.
  b.Add({0, 118, 53, kKeyHeight}, vk::kShift, 0, TSkbAction::ToggleShift);
  b.Add({152, 157, 174, kKeyHeight}, vk::kSpace);
  // Shift with '2' types '@' on the English layout of SkbQtKey. The hyphen key after it goes out
  // without Shift, so it stays '-' even with the latch on.
  b.Add({327, 157, 38, kKeyHeight}, '2', kSkbWithShift, TSkbAction::TypeKey);
  b.Add({365, 157, 38, kKeyHeight}, vk::kOemMinus, 0, TSkbAction::TypeKey);
  b.Add({403, 157, 53, kKeyHeight}, 0, 0, TSkbAction::Hide);
  return b.table;
}

}  // namespace

const TSkbKeyTable& SkbKeyTable() {
  static const TSkbKeyTable table = BuildTable();
  return table;
}

int SkbHitTest(const TSkbKeyTable& table, QPoint point) {
  for (int i = 0; i < kSkbSlots; ++i) {
    const TSkbRect& r = table[i].Rect;
    if (!r.IsEmpty() && r.HasInside(point)) return i;
  }
  return -1;
}

// Both arguments are kept as references, so the sink and the table must outlive the keyboard.
TSkbKeyboard::TSkbKeyboard(TSkbKeySink& sink, const TSkbKeyTable& table)
    : sink_(sink), table_(table) {}

int TSkbKeyboard::MouseDown(QPoint point) {
  // A second press before the release (a touch screen can do that) first
  // finishes the stroke that is still open.
  if (pressed_ >= 0) MouseUp(QPoint(-1, -1));
  pressed_ = SkbHitTest(table_, point);
  if (pressed_ < 0) return -1;
  const TSkbKey& key = table_[pressed_];
  if (key.Action != TSkbAction::None) return pressed_;
  // Remembers that Shift was sent, so that MouseUp sends the matching release.
  shiftWentDown_ = latch_;
  // Shift must precede the key, since the sink may work out the character from the Shift state it
  // has seen so far.
  if (shiftWentDown_) sink_.KeyStroke(vk::kShift, true);
  sink_.KeyStroke(key.VKey, true);
  return pressed_;
}

bool TSkbKeyboard::MouseUp(QPoint point) {
  const int slot = pressed_;
  // Cleared before any stroke is sent, so a further MouseUp without a press does nothing.
  pressed_ = -1;
  if (slot < 0) return false;
  const TSkbKey& key = table_[slot];
  if (key.Action == TSkbAction::None) {
    sink_.KeyStroke(key.VKey, false);
    // Released in reverse order, so the key's release still falls under Shift, as its press did.
    if (shiftWentDown_) sink_.KeyStroke(vk::kShift, false);
    shiftWentDown_ = false;
    return false;
  }
  // Sliding off an action key cancels it. MouseDown relies on this when it closes an open press at
  // (-1, -1), a point outside the keys of the built table.
  if (SkbHitTest(table_, point) != slot) return false;
  switch (key.Action) {
    case TSkbAction::ToggleShift:
      latch_ = !latch_;
      return false;
    case TSkbAction::TypeKey:
      TypeKey(key);
      return false;
    case TSkbAction::Hide:
      return true;
    case TSkbAction::None:
      break;
  }
  return false;
}

void TSkbKeyboard::TypeKey(const TSkbKey& key) {
  // The latch is not consulted: SecondCode alone decides about Shift here.
  const bool withShift = key.SecondCode == kSkbWithShift;
  if (withShift) sink_.KeyStroke(vk::kShift, true);
  sink_.KeyStroke(key.VKey, true);
  sink_.KeyStroke(key.VKey, false);
  if (withShift) sink_.KeyStroke(vk::kShift, false);
}
