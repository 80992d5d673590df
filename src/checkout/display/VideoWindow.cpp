/*
 * Shows camera frames by handing them to the picture control, at once on the control's own thread,
 * otherwise through its event queue.
 */
#include "checkout/display/VideoWindow.h"

#include <QMetaObject>
#include <QThread>

TVideoWindow::TVideoWindow(QWidget* parent) : TImageBox(parent, Mode::Stretch) {
  SetBackground(Qt::black);
}

void TVideoWindow::SetFrame(const QImage& frame) {
  if (QThread::currentThread() == thread()) {
    SetPicture(frame);
    return;
  }
  QMetaObject::invokeMethod(this, [this, frame] { SetPicture(frame); }, Qt::QueuedConnection);
}
