#pragma once
// The on-screen keyboard without its window: where each key sits on the
// keyboard face, what it types, and what a press and a release of the mouse
// do with the Shift latch. The form (TfmSkb) paints the face and turns the
// strokes into key events; the tests drive this class directly.

#include <QPoint>

#include <array>
#include <cstdint>

// Windows virtual-key codes, the codes the key table is written in.
namespace vk {
constexpr uint8_t kBack = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kReturn = 0x0D;
constexpr uint8_t kShift = 0x10;
constexpr uint8_t kCapital = 0x14;
constexpr uint8_t kSpace = 0x20;
constexpr uint8_t kLeft = 0x25;
constexpr uint8_t kUp = 0x26;
constexpr uint8_t kRight = 0x27;
constexpr uint8_t kDown = 0x28;
constexpr uint8_t kSubtract = 0x6D;   // numeric-pad minus
constexpr uint8_t kOem1 = 0xBA;       // ; :
constexpr uint8_t kOemPlus = 0xBB;    // = +
constexpr uint8_t kOemComma = 0xBC;   // , <
constexpr uint8_t kOemMinus = 0xBD;   // - _
constexpr uint8_t kOemPeriod = 0xBE;  // . >
constexpr uint8_t kOem2 = 0xBF;       // / ?
constexpr uint8_t kOem3 = 0xC0;       // ` ~
constexpr uint8_t kOem4 = 0xDB;       // [ {
constexpr uint8_t kOem5 = 0xDC;       // \ |
constexpr uint8_t kOem6 = 0xDD;       // ] }
}  // namespace vk

// A key's place on the face. Only points strictly inside count, so the
// one-pixel line two neighbours share belongs to neither.
struct TSkbRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool IsEmpty() const { return Width <= 0 || Height <= 0; }
  bool HasInside(QPoint p) const {
    return p.x() > Left && p.x() < Left + Width && p.y() > Top && p.y() < Top + Height;
  }
  bool operator==(const TSkbRect&) const = default;
};

// What a key does beyond going down and up.
enum class TSkbAction : uint8_t {
  None,         // an ordinary key: down on the mouse press, up on the release
  ToggleShift,  // the Shift key: switches the latch
  TypeKey,      // types its key in one go (at sign, hyphen)
  Hide,         // hides the keyboard
};

inline constexpr uint8_t kSkbWithShift = 16;

struct TSkbKey {
  TSkbRect Rect;  // empty for a slot without a key
  uint8_t VKey = 0;
  uint8_t SecondCode = 0;  // kSkbWithShift: typed with Shift
  TSkbAction Action = TSkbAction::None;
};

inline constexpr int kSkbSlots = 151;
using TSkbKeyTable = std::array<TSkbKey, kSkbSlots>;

// The keyboard's keys; the slots after the last key stay empty.
const TSkbKeyTable& SkbKeyTable();

// The first slot, in table order, whose key holds the point strictly inside;
// -1 when none does.
int SkbHitTest(const TSkbKeyTable& table, QPoint point);

// Where the keyboard's strokes go: one virtual key going down or up.
class TSkbKeySink {
 public:
  virtual ~TSkbKeySink() = default;
  virtual void KeyStroke(uint8_t vkey, bool down) = 0;
};

// The press-and-release rules over the key table. The Shift latch stays on
// across keys until the Shift key is pressed again.
class TSkbKeyboard {
 public:
  explicit TSkbKeyboard(TSkbKeySink& sink, const TSkbKeyTable& table = SkbKeyTable());

  // The mouse went down at the point; the slot pressed, or -1.
  int MouseDown(QPoint point);
  // The mouse came up at the point. The stroke started by the press is
  // always finished, wherever the mouse is now, so no key stays down; a key
  // with an action of its own acts only when the mouse comes up on it.
  // True when the keyboard is to be hidden.
  bool MouseUp(QPoint point);

  bool ShiftLatch() const { return latch_; }
  // The slot drawn pressed, or -1.
  int Pressed() const { return pressed_; }
  const TSkbKeyTable& Table() const { return table_; }

 private:
  void TypeKey(const TSkbKey& key);

  TSkbKeySink& sink_;
  const TSkbKeyTable& table_;
  bool latch_ = false;
  int pressed_ = -1;
  bool shiftWentDown_ = false;
};
