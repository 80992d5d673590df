#pragma once
// The face camera's picture on the display: a plain control that paints the
// last frame handed to it over its whole area, black until the first. A
// native video widget would lie above the payment mask, which must cover
// it.

#include "checkout/display/ImageBox.h"

class TVideoWindow : public TImageBox {
 public:
  explicit TVideoWindow(QWidget* parent);
  // Any thread may hand in frames; they are painted on the GUI thread.
  void SetFrame(const QImage& frame);
};
