/*
 * Draws the on-screen keyboard from pictures made once and passes mouse clicks to the key logic.
 * The constructor finds the Caps Lock and Shift slots in the key table, then MakePictures renders
 * the caps, the state pictures and the move handle. Each paint composes these through Face with
 * the current lock and latch states, and paintEvent shifts the pressed key on top. Left presses go
 * either to the move handle or to keyboard_, and the release tells whether the window should hide.
 * gKeyboard holds the instance that HideKeyboard reaches from outside.
 */
#include "shell/menu/FmSkb.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace {

// Set by the constructor, so the keyboard made last is the one Instance returns. The QPointer
// turns null when the widget is destroyed.
QPointer<TfmSkb> gKeyboard;

QRect ToQRect(const TSkbRect& r) { return QRect(r.Left, r.Top, r.Width, r.Height); }

// What a key cap shows: the plain character above, the shifted one below
// where the two differ.
struct TCapLabel {
  QString Main;
  QString Shifted;
};

// The key's action decides first, then the keys with fixed names, and the rest ask SkbQtKey for
// their text without and with Shift. A TypeKey cap shows only the text it types, with Shift
// applied when SecondCode is kSkbWithShift.
TCapLabel CapLabel(const TSkbKey& key) {
  switch (key.Action) {
    case TSkbAction::ToggleShift:
      return {QStringLiteral("Shift"), {}};
    case TSkbAction::Hide:
      return {QStringLiteral("隐藏"), {}};
    case TSkbAction::TypeKey:
      return {SkbQtKey(key.VKey, key.SecondCode == kSkbWithShift, false).Text, {}};
    case TSkbAction::None:
      break;
  }
  switch (key.VKey) {
    case vk::kBack:
      return {QStringLiteral("←Bksp"), {}};
    case vk::kTab:
      return {QStringLiteral("Tab"), {}};
    case vk::kCapital:
      return {QStringLiteral("Caps"), {}};
    case vk::kReturn:
      return {QStringLiteral("Enter"), {}};
    case vk::kSpace:
      return {QStringLiteral("Space"), {}};
    case vk::kUp:
      return {QStringLiteral("↑"), {}};
    case vk::kDown:
      return {QStringLiteral("↓"), {}};
    case vk::kLeft:
      return {QStringLiteral("←"), {}};
    case vk::kRight:
      return {QStringLiteral("→"), {}};
    default:
      break;
  }
  const QString plain = SkbQtKey(key.VKey, false, false).Text;
  const QString shifted = SkbQtKey(key.VKey, true, false).Text;
  // Letter key codes equal the ASCII capitals. A letter cap shows its capital alone instead of
  // both cases.
  if (key.VKey >= 'A' && key.VKey <= 'Z') return {shifted, {}};
  // An empty Shifted makes DrawCap centre a single label.
  return {plain, shifted == plain ? QString() : shifted};
}

// `lit` decides whether the key has a state light at all, `litState` whether that light is green
// or grey. The inset of 1.5 leaves a gap between neighbouring caps and puts the one-pixel outline
// on whole pixels.
void DrawCap(QPainter& p, const QRect& rect, const TCapLabel& label, bool lit, bool litState) {
  const QRectF r = QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5);
  QLinearGradient fill(r.topLeft(), r.bottomLeft());
  fill.setColorAt(0, QColor(0xfb, 0xfb, 0xfc));
  fill.setColorAt(1, QColor(0xdc, 0xe0, 0xe6));
  p.setPen(QPen(QColor(0x8a, 0x93, 0xa0), 1));
  p.setBrush(fill);
  p.drawRoundedRect(r, 4, 4);

  QFont font = p.font();
  // Longer names get the small regular font: "Tab" has 3 characters and is drawn at 12 pixels,
  // while "A" is drawn bold at 15.
  font.setPixelSize(label.Main.size() > 2 ? 12 : 15);
  font.setBold(label.Main.size() <= 2);
  p.setFont(font);
  p.setPen(QColor(0x22, 0x2a, 0x35));
  if (label.Shifted.isEmpty()) {
    p.drawText(r, Qt::AlignCenter, label.Main);
  } else {
    QFont small = font;
    small.setPixelSize(11);
    small.setBold(false);
    p.setFont(small);
    p.setPen(QColor(0x5a, 0x64, 0x72));
    p.drawText(r.adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, label.Shifted);
    p.setFont(font);
    p.setPen(QColor(0x22, 0x2a, 0x35));
    p.drawText(r.adjusted(0, 8, -4, 0), Qt::AlignCenter, label.Main);
  }
  if (lit) {
    // The state light of Caps Lock and of the Shift latch.
    const QRectF light(r.right() - 12, r.top() + 5, 8, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(litState ? QColor(0x2e, 0xcc, 0x40) : QColor(0xb8, 0xbe, 0xc6));
    p.drawRoundedRect(light, 2, 2);
  }
}

// The white fill makes the picture opaque, so it fully covers the cap that imgBK_ already shows in
// that place.
QPixmap StatePicture(QSize size, const TCapLabel& label, bool on) {
  QPixmap picture(size);
  picture.fill(Qt::white);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  DrawCap(p, QRect(QPoint(0, 0), size), label, true, on);
  return picture;
}

}  // namespace

// keyboard_ is built on injector_, so injector_ has to stay declared before it in the class.
TfmSkb::TfmSkb(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus),
      keyboard_(injector_) {
  // A click on the keyboard must leave the focus where the operator is
  // typing.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(kWidth, kHeight);
  // 211 of 255 is an opacity of about 0.83.
  setWindowOpacity(kAlpha / 255.0);
  setCursor(Qt::PointingHandCursor);
  // The move handle shows the size-all cursor.
  setMouseTracking(true);
  setAutoFillBackground(false);
  setWindowTitle(QStringLiteral("虚拟键盘"));

  // Slots with an empty rectangle hold no visible key. The first match wins for each of the two
  // state keys, and the search must come before MakePictures, which draws lights only for the
  // slots found here.
  for (int i = 0; i < kSkbSlots; ++i) {
    const TSkbKey& key = keyboard_.Table()[i];
    if (key.Rect.IsEmpty()) continue;
    if (key.VKey == vk::kCapital && capsSlot_ < 0) capsSlot_ = i;
    if (key.Action == TSkbAction::ToggleShift && shiftSlot_ < 0) shiftSlot_ = i;
  }
  MakePictures();

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(kWidth / 2, kHeight / 2));
  }
  // Null (the program lost the focus) and the keyboard's own window are ignored, so typingWindow_
  // keeps the last window that was really typed in.
  connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
    if (window && window != windowHandle()) typingWindow_ = window;
  });
  // The signal reports only later changes, so the window focused right now is taken directly.
  typingWindow_ = QGuiApplication::focusWindow();
  gKeyboard = this;
}

// Clears the pointer only while it still names this keyboard, so destroying an older one leaves a
// newer one registered.
TfmSkb::~TfmSkb() {
  if (gKeyboard == this) gKeyboard = nullptr;
}

TfmSkb* TfmSkb::Instance() { return gKeyboard.data(); }

void TfmSkb::MakePictures() {
  imgBK_ = QPixmap(kFaceRect.size());
  imgBK_.fill(Qt::white);
  {
    QPainter p(&imgBK_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (int i = 0; i < kSkbSlots; ++i) {
      const TSkbKey& key = keyboard_.Table()[i];
      if (key.Rect.IsEmpty()) continue;
      // The two state keys are drawn here with the light off; Face lays the current state picture
      // over them.
      const bool lit = i == capsSlot_ || i == shiftSlot_;
      DrawCap(p, ToQRect(key.Rect), CapLabel(key), lit, false);
    }
  }
  if (capsSlot_ >= 0) {
    const TCapLabel label = CapLabel(keyboard_.Table()[capsSlot_]);
    // The size need not equal the key's rectangle, since Face scales the picture into it.
    imgCapsDown_ = StatePicture(QSize(62, 38), label, true);
    imgCapsUp_ = StatePicture(QSize(62, 38), label, false);
  }
  if (shiftSlot_ >= 0) {
    const TCapLabel label = CapLabel(keyboard_.Table()[shiftSlot_]);
    imgShiftDown_ = StatePicture(QSize(54, 39), label, true);
    imgShiftUp_ = StatePicture(QSize(54, 38), label, false);
  }

  imgMove_ = QPixmap(kMoveRect.size());
  imgMove_.fill(Qt::white);
  QPainter p(&imgMove_);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x8a, 0x93, 0xa0), 1));
  p.setBrush(QColor(0xe8, 0xeb, 0xef));
  // 33 wide from 3.5 ends at 36.5, which centres the circle in the 40-pixel handle at (20, 20).
  p.drawEllipse(QRectF(3.5, 3.5, 33, 33));
  // Four arrows: the handle moves the window.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x3a, 0x44, 0x52));
  const QPointF c(20, 20);
  // One upward arrow is drawn at 0, 90, 180 and 270 degrees about the centre. Save and restore
  // keep the rotations from adding up.
  for (int turn = 0; turn < 4; ++turn) {
    p.save();
    p.translate(c);
    p.rotate(90.0 * turn);
    QPainterPath arrow;
    arrow.moveTo(0, -13);
    arrow.lineTo(5, -7);
    arrow.lineTo(1.5, -7);
    arrow.lineTo(1.5, -2);
    arrow.lineTo(-1.5, -2);
    arrow.lineTo(-1.5, -7);
    arrow.lineTo(-5, -7);
    arrow.closeSubpath();
    p.drawPath(arrow);
    p.restore();
  }
}

bool TfmSkb::event(QEvent* event) {
  // Not every desktop honours a window's wish never to be activated; where
  // one activates it anyway, the activation goes straight back.
  if (event->type() == QEvent::WindowActivate && typingWindow_) typingWindow_->requestActivate();
  return QWidget::event(event);
}

// The flags are repeated on the native window, whose handle may not exist before the first show.
void TfmSkb::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (QWindow* window = windowHandle()) {
    window->setFlag(Qt::WindowStaysOnTopHint, true);
    window->setFlag(Qt::WindowDoesNotAcceptFocus, true);
  }
}

// The lock and latch states are read afresh on each call, so a repaint is enough to show a change.
QPixmap TfmSkb::Face() const {
  QPixmap face(size());
  face.fill(Qt::white);
  QPainter p(&face);
  p.drawPixmap(kFaceRect.topLeft(), imgBK_);
  if (capsSlot_ >= 0) {
    const QRect r = ToQRect(keyboard_.Table()[capsSlot_].Rect);
    p.drawPixmap(r, injector_.CapsLock() ? imgCapsDown_ : imgCapsUp_);
  }
  if (shiftSlot_ >= 0) {
    const QRect r = ToQRect(keyboard_.Table()[shiftSlot_].Rect);
    p.drawPixmap(r, keyboard_.ShiftLatch() ? imgShiftDown_ : imgShiftUp_);
  }
  p.drawPixmap(kMoveRect.topLeft(), imgMove_);
  return face;
}

void TfmSkb::paintEvent(QPaintEvent*) {
  const QPixmap face = Face();
  QPainter p(this);
  p.drawPixmap(0, 0, face);
  const int pressed = keyboard_.Pressed();
  // A negative index means that no key is held down.
  if (pressed >= 0) {
    // The pressed look: the key's own picture one pixel right and down.
    const QRect r = ToQRect(keyboard_.Table()[pressed].Rect);
    p.drawPixmap(r.topLeft() + QPoint(1, 1), face.copy(r));
  }
}

void TfmSkb::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  if (kMoveRect.contains(at)) {
    QWindow* window = windowHandle();
    // When the window system takes over the move, dragging_ stays false. Otherwise the grab offset
    // is kept: a press at (580, 470) on a window at (100, 300) stores (480, 170), and moving the
    // pointer to (590, 470) puts the window at (110, 300).
    if (!window || !window->startSystemMove()) {
      dragging_ = true;
      dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    return;
  }
  // repaint draws the pressed look at once, where update would wait for the event loop.
  if (keyboard_.MouseDown(at) >= 0) repaint();
}

void TfmSkb::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) {
    move(event->globalPosition().toPoint() - dragOffset_);
    return;
  }
  const bool onHandle = kMoveRect.contains(event->position().toPoint());
  const Qt::CursorShape shape = onHandle ? Qt::SizeAllCursor : Qt::PointingHandCursor;
  if (cursor().shape() != shape) setCursor(shape);
}

void TfmSkb::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The press that began a drag never reached MouseDown, so its release must not reach MouseUp.
  if (dragging_) {
    dragging_ = false;
    return;
  }
  const bool hideNow = keyboard_.MouseUp(event->position().toPoint());
  // Redraws the released key together with any change of the Shift or Caps light.
  update();
  if (hideNow) hide();
}

void HideKeyboard() {
  if (TfmSkb* keyboard = TfmSkb::Instance()) keyboard->hide();
}
