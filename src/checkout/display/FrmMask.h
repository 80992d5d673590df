#pragma once
// The payment mask over the customer display's camera area (and, in two of
// its modes, the tray picture area): transparent, so that only what the face
// recognition draws shows over the camera picture; face, with the matched
// person's picture and masked name; result, with the payment's result,
// amount and balance. It is a child of the display, not a window of its own:
// X11 without a compositor has neither window alpha nor colour keys, so the
// mask composes its translucency itself (an opacity over everything it
// paints). It never takes mouse or touch input.

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <vector>

class QGraphicsOpacityEffect;
class QLabel;
class TImageBox;

class Tfrm_Mask : public QWidget {
 public:
  explicit Tfrm_Mask(QWidget* display);

  // Mode 0 transparent, 1 face, 2 result, in the geometry the display
  // computed for it; the panel of the mode is centred. Other modes change
  // nothing (false).
  bool SetMode(int mode, const QRect& geometry);
  int Mode() const { return FMode; }
  int Alpha() const { return FAlpha; }

  // ---- the recognition's drawing: kept until the next repaint ----
  // Wipes what was drawn.
  void Repaint();
  void DrawFaceCorners(const QColor& colour, int left, int top, int right, int bottom);
  // A text in the canvas font (size 12 unless given) at its top-left corner.
  void DrawText(int x, int y, const QString& text, const QColor& colour, int size = 12);
  int DrawingCount() const { return static_cast<int>(FDrawing.size()); }

  // ---- the controls the display and the face recognition write ----
  QWidget* pnl_Result = nullptr;
  TImageBox* img_Result = nullptr;
  QLabel* lbl_Result_State = nullptr;
  QWidget* pnl_money = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* lbl_PayMoney = nullptr;
  QLabel* lbl_Balance = nullptr;
  QLabel* lbl_1 = nullptr;
  TImageBox* img_mid = nullptr;
  QWidget* pnl_face = nullptr;
  TImageBox* img_bg = nullptr;
  TImageBox* img_face = nullptr;
  QLabel* lbl_Name = nullptr;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Drawn {
    bool corners = false;
    QColor colour;
    QRect box;  // corners: left, top, right, bottom
    QPoint at;
    QString text;
    int size = 12;
  };
  void MakeControls();

  std::vector<Drawn> FDrawing;
  QGraphicsOpacityEffect* FOpacity = nullptr;
  // As made: black, not colour-keyed, until the first mode.
  int FMode = -1;
  bool FTransparentBlack = false;
  int FAlpha = 200;
};
