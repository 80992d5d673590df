#pragma once
// The on-screen keyboard: a small window that stays on top and types into
// whichever widget of the program has the focus, without ever taking the
// focus itself. It is dragged by its move handle. Once made it lives until
// the program ends.

#include "shell/menu/SkbKeyInjector.h"
#include "shell/menu/SkbKeys.h"

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <QWindow>

class TfmSkb : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 512;
  static constexpr int kHeight = 199;
  // The face and the move handle within the client area.
  static constexpr QRect kFaceRect{0, 0, 512, 198};
  static constexpr QRect kMoveRect{465, 158, 40, 40};
  // The opacity of the window, of 255.
  static constexpr int kAlpha = 211;

  explicit TfmSkb(QWidget* parent = nullptr);
  ~TfmSkb() override;

  // The keyboard of this program, or none when it was not made.
  static TfmSkb* Instance();

  const TSkbKeyboard& Keyboard() const { return keyboard_; }
  const TSkbKeyInjector& Injector() const { return injector_; }

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void MakePictures();
  // The keyboard as it stands, every key up.
  QPixmap Face() const;

  TSkbKeyInjector injector_;
  TSkbKeyboard keyboard_;

  QPixmap imgBK_;  // the face with every key drawn up
  QPixmap imgCapsDown_, imgCapsUp_;
  QPixmap imgShiftDown_, imgShiftUp_;
  QPixmap imgMove_;
  int capsSlot_ = -1;
  int shiftSlot_ = -1;

  // The window the operator types in: where the focus goes back to should
  // the desktop activate the keyboard after all.
  QPointer<QWindow> typingWindow_;

  // Dragging by hand where the window system cannot move the window itself.
  bool dragging_ = false;
  QPoint dragOffset_;
};

// Hides the keyboard when the program has one; the login dialog uses it.
void HideKeyboard();
