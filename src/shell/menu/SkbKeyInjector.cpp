/*
 * Maps a virtual key to a Qt key code and text, then delivers it as a synchronous key event to one
 * widget. KeyStroke updates the Shift and Caps Lock state first, passes it through SkbQtKey, and
 * asks the target for a receiver on each stroke that maps to a key. A press and its release can
 * therefore reach different widgets if the focus moves in between.
 */
#include "shell/menu/SkbKeyInjector.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace {

// A printable character's key is the character itself, upper-cased, in Qt's
// key numbering.
TSkbQtKey Printable(char plain, char shifted, bool shift) {
  const char c = shift ? shifted : plain;
  // Only the key code is upper-cased: 'q' gives code 0x51 with the text "q".
  const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return {static_cast<int>(upper), QString(QChar::fromLatin1(c)), false};
}

}  // namespace

TSkbQtKey SkbQtKey(uint8_t vkey, bool shift, bool capsLock) {
  if (vkey >= 'A' && vkey <= 'Z') {
    const char lower = static_cast<char>(vkey - 'A' + 'a');
    // Shift and Caps Lock cancel each other for letters, so with both on 'A' types "a". The keys
    // below pass Shift alone.
    return Printable(lower, static_cast<char>(vkey), shift != capsLock);
  }
  if (vkey >= '0' && vkey <= '9') {
    // Indexed by the digit's value: '2' picks index 2, '@'.
    static constexpr char kShifted[] = ")!@#$%^&*(";
    return Printable(static_cast<char>(vkey), kShifted[vkey - '0'], shift);
  }
  switch (vkey) {
    case vk::kOemMinus:
      return Printable('-', '_', shift);
    case vk::kOemPlus:
      return Printable('=', '+', shift);
    case vk::kOem4:
      return Printable('[', '{', shift);
    case vk::kOem6:
      return Printable(']', '}', shift);
    case vk::kOem1:
      return Printable(';', ':', shift);
    case vk::kOemComma:
      return Printable(',', '<', shift);
    case vk::kOemPeriod:
      return Printable('.', '>', shift);
    case vk::kOem2:
      return Printable('/', '?', shift);
    case vk::kOem5:
      return Printable('\\', '|', shift);
    case vk::kOem3:
      return Printable('`', '~', shift);
    case vk::kSubtract:
      return {Qt::Key_Minus, QStringLiteral("-"), true};
    case vk::kSpace:
      return {Qt::Key_Space, QStringLiteral(" "), false};
    case vk::kBack:
      return {Qt::Key_Backspace, QString(), false};
    case vk::kTab:
      return {shift ? Qt::Key_Backtab : Qt::Key_Tab, QString(), false};
    case vk::kReturn:
      return {Qt::Key_Return, QStringLiteral("\r"), false};
    case vk::kShift:
      return {Qt::Key_Shift, QString(), false};
    case vk::kCapital:
      return {Qt::Key_CapsLock, QString(), false};
    case vk::kLeft:
      return {Qt::Key_Left, QString(), false};
    case vk::kUp:
      return {Qt::Key_Up, QString(), false};
    case vk::kRight:
      return {Qt::Key_Right, QString(), false};
    case vk::kDown:
      return {Qt::Key_Down, QString(), false};
    default:
      // Key stays 0 here, which makes KeyStroke drop the stroke.
      return {};
  }
}

TSkbKeyInjector::TSkbKeyInjector(TTarget target) : target_(std::move(target)) {
  // Calling an empty std::function would throw, so an omitted target is replaced here.
  if (!target_) target_ = [] { return QApplication::focusWidget(); };
}

void TSkbKeyInjector::KeyStroke(uint8_t vkey, bool down) {
  // The state changes whether or not a widget has the focus, as a hardware
  // Shift or Caps Lock would.
  if (vkey == vk::kShift) shiftDown_ = down;
  // Toggles on the press alone; toggling on the release too would undo it within one stroke.
  if (vkey == vk::kCapital && down) capsLock_ = !capsLock_;

  const TSkbQtKey key = SkbQtKey(vkey, shiftDown_, capsLock_);
  if (key.Key == 0) return;
  QPointer<QWidget> receiver = target_();
  if (!receiver) return;
  Qt::KeyboardModifiers modifiers;
  // The Shift key's own events go without the modifier. Other keys carry it even when Caps Lock
  // turns the letter back to lower case.
  if (shiftDown_ && vkey != vk::kShift) modifiers |= Qt::ShiftModifier;
  if (key.Keypad) modifiers |= Qt::KeypadModifier;
  // The event can live on the stack because sendEvent returns after it has been handled and takes
  // no ownership.
  QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key.Key, modifiers, key.Text);
  QCoreApplication::sendEvent(receiver, &event);
}
