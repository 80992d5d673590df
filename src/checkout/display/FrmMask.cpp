/*
 * Lays a see-through layer over the customer display, with a face panel, a payment result panel or
 * neither, and with corner marks and texts that callers add. SetMode looks up a row of the mode
 * table and sets opacity, geometry and the visible panel from it. DrawFaceCorners and DrawText
 * only append to FDrawing, which paintEvent plays back on each paint until Repaint empties it. A
 * caller with new marks therefore calls Repaint first, then adds them.
 */
#include "checkout/display/FrmMask.h"

#include "Public/FilePath.h"
#include "checkout/display/DisplayFonts.h"
#include "checkout/display/DisplayPictures.h"
#include "checkout/display/ImageBox.h"
#include "checkout/display/MaskLayout.h"
#include "shell/FrmBase.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>

namespace {

// The default family is evaluated at each call, after the constructor has mapped the fonts.
QLabel* MakeLabel(QWidget* parent, const QRect& at, int pixels, const QColor& colour,
                  const QString& text, const QString& family = DesignFontFamily()) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(at);
  QFont font(family);
  font.setPixelSize(pixels);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

QImage Skin(const QString& name) {
  return LoadDisplayPicture(TFilePath::SystemPngPath() + name);
}

}  // namespace

Tfrm_Mask::Tfrm_Mask(QWidget* display) : QWidget(display) {
  MapDesignFonts();
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  // The effect covers the widget together with its children, so panels and texts fade with the
  // background. Window opacity would not do here, since it works only on top-level windows. The
  // widget takes ownership of the effect.
  FOpacity = new QGraphicsOpacityEffect(this);
  FOpacity->setOpacity(FAlpha / 255.0);
  setGraphicsEffect(FOpacity);
  MakeControls();
  // Each picture only when its file is there.
  if (const QImage p = Skin(QStringLiteral("faceframe.png")); !p.isNull()) img_bg->SetPicture(p);
  if (const QImage p = Skin(QStringLiteral("Result_Succ.png")); !p.isNull()) {
    // Sized to its picture.
    img_Result->resize(p.size());
    // Only the size has changed; the top left corner stays at (136, 32) in the result panel.
    img_Result->SetPicture(p);
  }
  if (const QImage p = Skin(QStringLiteral("Result_mid_Vertical.png")); !p.isNull()) {
    img_mid->SetPicture(p);
  }
}

void Tfrm_Mask::MakeControls() {
  pnl_Result = new QWidget(this);
  // Just the size lasts: SetMode moves the panel whenever it shows it. The same holds for
  // pnl_face.
  pnl_Result->setGeometry(111, 176, 522, 678);
  pnl_Result->hide();
  // The background first, so that everything else lies on it.
  img_mid = new TImageBox(pnl_Result);
  // The background ends at the panel's lower edge and starts at 678 - 566 = 112, so img_Result,
  // beginning at 32, juts out above it.
  img_mid->setGeometry(0, 678 - 566, 522, 566);
  img_Result = new TImageBox(pnl_Result, TImageBox::Mode::Center);
  img_Result->setGeometry(136, 32, 250, 150);
  lbl_Result_State = MakeLabel(pnl_Result, QRect(135, 186, 251, 41), 35, Qt::white,
                               QStringLiteral("支付成功"));
  pnl_money = new QWidget(pnl_Result);
  pnl_money->setGeometry(64, 307, 393, 128);
  pnl_money->setAutoFillBackground(true);
  QPalette white = pnl_money->palette();
  white.setColor(QPalette::Window, Qt::white);
  pnl_money->setPalette(white);
  Label1 = MakeLabel(pnl_money, QRect(0, 6, 393, 34), 24, Qt::black, QStringLiteral("支付金额"),
                     DesignLightFontFamily());
  lbl_PayMoney = MakeLabel(pnl_money, QRect(50, 45, 287, 62), 56, Qt::black,
                           QStringLiteral("0.00"));
  SetRoundRegion(pnl_money, 30, 30);
  // The centred labels are as wide as the panel around their design centre:
  // the design's own widths held only the design texts.
  lbl_Balance = MakeLabel(pnl_Result, QRect(0, 472, 522, 38), 29, QColor(192, 192, 192),
                          QStringLiteral("余额 :  0.00"));
  lbl_1 = MakeLabel(pnl_Result, QRect(0, 605, 522, 25), 19, QColor(192, 192, 192),
                    QStringLiteral("餐具离开后, 将自动跳转!"));

  pnl_face = new QWidget(this);
  pnl_face->setGeometry(225, 40, 296, 318);
  pnl_face->hide();
  // Made before img_face so that the face lies on it. The frame box spans 19 to 283 across, and
  // the face takes 53 to 253 of that.
  img_bg = new TImageBox(pnl_face);
  img_bg->setGeometry(19, -2, 264, 256);
  img_face = new TImageBox(pnl_face);
  img_face->setGeometry(53, 28, 200, 200);
  lbl_Name = MakeLabel(pnl_face, QRect(49, 259, 198, 46), 35, Qt::white, QStringLiteral("姓名"));
}

bool Tfrm_Mask::SetMode(int mode, const QRect& geometry) {
  const auto row = MaskModeFor(mode);
  // An unknown mode changes nothing, so the mask keeps its previous mode and panel.
  if (!row) return false;
  FMode = mode;
  FTransparentBlack = row->transparentBlack;
  FAlpha = row->alpha;
  // Dividing by 255.0 keeps the fraction: an alpha of 51 gives 0.2, where integer division would
  // give 0.
  FOpacity->setOpacity(FAlpha / 255.0);
  setGeometry(geometry);
  pnl_face->setVisible(row->panel == 1);
  pnl_Result->setVisible(row->panel == 2);
  // Panel 1 is the face, 2 the result; another value shows neither and leaves nothing to centre.
  QWidget* shown = row->panel == 1 ? pnl_face : row->panel == 2 ? pnl_Result : nullptr;
  if (shown) shown->move(CentredPanel(geometry.size(), shown->size()));
  // Needed even when the geometry is the same, because the black fill may have been switched on or
  // off.
  update();
  return true;
}

void Tfrm_Mask::Repaint() {
  FDrawing.clear();
  update();
}

void Tfrm_Mask::DrawFaceCorners(const QColor& colour, int left, int top, int right, int bottom) {
  Drawn d;
  d.corners = true;
  d.colour = colour;
  // Built from two corner points, so right() and bottom() later return exactly the values passed
  // in. From 10 to 110 the width counts as 101.
  d.box = QRect(QPoint(left, top), QPoint(right, bottom));
  FDrawing.push_back(d);
  update();
}

void Tfrm_Mask::DrawText(int x, int y, const QString& text, const QColor& colour, int size) {
  Drawn d;
  d.colour = colour;
  d.at = QPoint(x, y);
  d.text = text;
  d.size = size;
  FDrawing.push_back(d);
  update();
}

// FDrawing is read but not emptied, so the marks survive a repaint caused by something else. Child
// panels are painted afterwards and cover marks beneath them.
void Tfrm_Mask::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // Colour-keyed black shows nothing; otherwise the black is the dark layer
  // the opacity lays over the display.
  if (!FTransparentBlack) painter.fillRect(rect(), Qt::black);
  for (const Drawn& d : FDrawing) {
    if (d.corners) {
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(d.colour, 2));
      for (const TFaceCorner& corner :
           FaceCornerPolylines(d.box.left(), d.box.top(), d.box.right(), d.box.bottom())) {
        painter.drawPolyline(corner.data(), static_cast<int>(corner.size()));
      }
    } else {
      const QFont font = DesignFont(d.size);
      painter.setFont(font);
      painter.setPen(d.colour);
      // drawText takes the baseline, while callers give the top of the text, so the ascent is
      // added: y = 100 with an ascent of 20 draws at 120.
      painter.drawText(d.at + QPoint(0, QFontMetrics(font).ascent()), d.text);
    }
  }
}
