/*
 * Fits a form and its controls to the monitor on the first show that succeeds. FormShow calls
 * AdaptResolution, which works out the factors, records bounds and fonts with SaveControlBounds,
 * and then lets ApplyScale walk the same tree and use up the records by index. Both walks must
 * visit the same controls in the same order, which is why they share ChildControls and
 * IsContainer. Fill-parent controls take their bounds from an event filter on their parent
 * instead.
 */
#include "shell/FrmBase.h"

#include "Public/AppRunClass.h"
#include "shell/Role.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>

#include <exception>

namespace {

constexpr char kFillParent[] = "velmoraFillParent";

// Keeps a fill-parent control the size of its parent's client area.
class FillParentFilter : public QObject {
 public:
  // Owned by the child, so the filter goes when the child does.
  FillParentFilter(QWidget* child) : QObject(child), child_(child) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The second test ignores a former parent after the control has been moved to another one.
    if (event->type() == QEvent::Resize && watched == child_->parentWidget()) {
      child_->setGeometry(child_->parentWidget()->contentsRect());
    }
    return false;
  }

 private:
  QWidget* child_;
};

// Controls whose children the scaling walks: plain containers. The inner
// parts of Qt's compound controls (a combo box's edit, a scroll area's
// viewport) are placed by their control and must not be scaled again.
bool IsContainer(const QWidget* w) {
  // Climbs to the nearest Qt class: a program class built on QWidget counts as a container, one
  // built on QPushButton does not. The exact name is compared, since every control inherits
  // QWidget.
  const QMetaObject* mo = w->metaObject();
  while (mo && !QByteArray(mo->className()).startsWith('Q')) mo = mo->superClass();
  if (!mo) return false;
  const QByteArray name(mo->className());
  return name == "QWidget" || name == "QFrame" || name == "QDialog" || name == "QGroupBox" ||
         name == "QLabel";
}

// A control given a fixed size keeps being fixed, at the new size.
void Resize(QWidget* w, const QSize& size) {
  // A plain resize would be held to the old fixed size.
  if (w->minimumSize() == w->maximumSize()) {
    w->setFixedSize(size);
  } else {
    w->resize(size);
  }
}

QList<QWidget*> ChildControls(QWidget* w) {
  QList<QWidget*> controls;
  for (QObject* o : w->children()) {
    auto* child = qobject_cast<QWidget*>(o);
    // Child windows such as dialogs are left out; their position is not relative to this control.
    if (child && !child->isWindow()) controls << child;
  }
  return controls;
}

}  // namespace

// The control needs its parent beforehand; without one it is only marked. The bounds are set at
// once because the filter acts on the next resize only.
void SetFillParent(QWidget* control) {
  control->setProperty(kFillParent, true);
  if (QWidget* parent = control->parentWidget()) {
    parent->installEventFilter(new FillParentFilter(control));
    control->setGeometry(parent->contentsRect());
  }
}

bool IsFillParent(const QWidget* control) { return control->property(kFillParent).toBool(); }

void SetRoundRegion(QWidget* control, int rx, int ry) {
  // The mask is made for the present size and does not follow a later resize, after which this
  // must be called again.
  control->setMask(RoundRegionFor(control->contentsRect(), rx, ry));
  control->update();
}

std::vector<TMonitorInfo> CurrentMonitors() {
  std::vector<TMonitorInfo> monitors;
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (const QScreen* s : QGuiApplication::screens()) {
    monitors.push_back({s->geometry(), s == primary});
  }
  return monitors;
}

// Qt paints every widget double-buffered already.
TfrmBase::TfrmBase(QWidget* parent) : QDialog(parent) {}

void TfrmBase::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TfrmBase::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Cancel)) {
    // An ignored key event would travel on to the parent widget.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfrmBase::FormShow() {
  FScaleX = 1.0;
  FScaleY = 1.0;
  // Scaling twice would multiply the factors: 100 pixels at 1.5 would become 150, then 225.
  if (FAdapted) return;
  try {
    AdaptResolution(FScreenKind);
    FAdapted = true;
  } catch (const std::exception&) {
    // Shown partly or not at all scaled; the next show tries again.
  }
}

double TfrmBase::CalcScaleFactors(int screenKind) {
  // The leading :: picks the free function; without it the member would be found.
  FFactors = ::CalcScaleFactors(screenKind, CurrentMonitors(), AppRunClass != nullptr);
  FScaleX = FFactors.x;
  FScaleY = FFactors.y;
  return FFactors.font;
}

void TfrmBase::AdaptResolution(int screenKind) {
  std::vector<SavedBounds> list;
  try {
    CalcScaleFactors(screenKind);
    // Everything is recorded before anything changes, because a font set on a parent can pass down
    // to its children and would then be scaled twice.
    SaveControlBounds(this, list);
    size_t index = 0;
    ApplyScale(this, list, index);
  } catch (const std::exception& e) {
    throw EAppException(QStringLiteral("进行屏幕分辨率自适应调整时出现错误") +
                        QString::fromUtf8(e.what()));
  }
}

void TfrmBase::SaveControlBounds(QWidget* control, std::vector<SavedBounds>& list) {
  SavedBounds saved;
  saved.bounds = control->geometry();
  const QFont font = control->font();
  // A font sized in pixels reports a point size of -1.
  saved.pixelFont = font.pointSize() <= 0;
  saved.fontSize = saved.pixelFont ? font.pixelSize() : font.pointSize();
  list.push_back(saved);
  if (control == this || IsContainer(control)) {
    for (QWidget* child : ChildControls(control)) SaveControlBounds(child, list);
  }
}

// The index is shared through the whole recursion. A list that runs out means the controls changed
// between the walks.
void TfrmBase::ApplyScale(QWidget* control, const std::vector<SavedBounds>& list, size_t& index) {
  if (index >= list.size()) throw EAppException(QStringLiteral("控件列表与保存的位置不符"));
  const SavedBounds& saved = list[index++];
  if (control == this) {
    // A window keeps its place: the start-up puts it on its monitor, and
    // scaling a position on the virtual desktop would move it off that
    // monitor.
    const QRect r = ScaleBounds(QRect(QPoint(0, 0), saved.bounds.size()), FFactors);
    Resize(this, r.size());
  } else if (!IsFillParent(control)) {
    const QRect r = ScaleBounds(saved.bounds, FFactors);
    Resize(control, r.size());
    control->move(r.topLeft());
  }
  // Starting from the current font keeps family and weight. A size that rounds to 0 is not set, as
  // Qt accepts only positive ones.
  if (saved.fontSize > 0) {
    QFont font = control->font();
    const int size = ScaleFontSize(saved.fontSize, FFactors);
    if (size > 0) {
      if (saved.pixelFont) {
        font.setPixelSize(size);
      } else {
        font.setPointSize(size);
      }
      control->setFont(font);
    }
  }
  // Must stay the same condition as in SaveControlBounds, or the records go to the wrong controls.
  if (control == this || IsContainer(control)) {
    for (QWidget* child : ChildControls(control)) ApplyScale(child, list, index);
  }
}

// The brackets lie partly outside the rectangle, so a painter clipped to it would cut them.
bool TfrmBase::DrawCornerFrame(QPainter& painter, int left, int top, int width, int height) {
  constexpr int kPenWidth = 2;
  painter.save();
  painter.setPen(QPen(QColor(157, 158, 164), kPenWidth));
  painter.setBrush(Qt::NoBrush);
  for (const TCornerPolyline& line : CornerFramePolylines(left, top, width, height, kPenWidth)) {
    painter.drawPolyline(line.data(), static_cast<int>(line.size()));
  }
  painter.restore();
  return false;
}
