#pragma once
// Turns the on-screen keyboard's strokes into key events for the widget that
// has the focus in this program. The events stay inside the program: the
// keyboard types into its own screens, as a hardware keyboard would, without
// going through the desktop. Shift and Caps Lock are tracked here, since no
// hardware key state stands behind the synthetic keys.

#include "shell/menu/SkbKeys.h"

#include <QString>

#include <functional>

class QWidget;

// What one virtual key means to a Qt widget.
struct TSkbQtKey {
  int Key = 0;   // Qt::Key, 0 for a code the keyboard does not have
  QString Text;  // the character typed, empty for keys that type none
  bool Keypad = false;
};

// The key and text of a virtual key with Shift and Caps Lock as given (an
// English keyboard layout).
TSkbQtKey SkbQtKey(uint8_t vkey, bool shift, bool capsLock);

class TSkbKeyInjector : public TSkbKeySink {
 public:
  // The receiver of the events: by default QApplication::focusWidget().
  using TTarget = std::function<QWidget*()>;
  explicit TSkbKeyInjector(TTarget target = {});

  void KeyStroke(uint8_t vkey, bool down) override;

  bool ShiftDown() const { return shiftDown_; }
  bool CapsLock() const { return capsLock_; }

 private:
  TTarget target_;
  bool shiftDown_ = false;
  bool capsLock_ = false;
};
