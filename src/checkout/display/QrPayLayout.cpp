#include "checkout/display/QrPayLayout.h"

namespace {

constexpr int kTextAlipay = 86;
constexpr int kTextWeChat = 87;
constexpr int kTextOther = 203;

constexpr int kWidth = 400;
constexpr int kHeight = 600;
constexpr int kCaptionlessShorter = 150;

}  // namespace

TQrPayPictures QrPayPicturesFor(const QString& kind) {
  const QString k = kind.trimmed();
  if (k == u"2") {
    return {QStringLiteral("QrCode/AliPay.png"), QStringLiteral("AliPay.png"), kTextAlipay};
  }
  if (k == u"3") {
    return {QStringLiteral("QrCode/WeChat.png"), QStringLiteral("Wechat.png"), kTextWeChat};
  }
  return {QStringLiteral("QrCode/Other.png"), QString(), kTextOther};
}

TQrPayGeometry QrPayGeometryFor(bool withBrand) {
  TQrPayGeometry g;
  int qrTop = 0;
  if (withBrand) {
    g.window = QSize(kWidth, kHeight);
    g.brand = QRect(0, 60, 400, 200);
    qrTop = g.brand.top() + g.brand.height();
  } else {
    g.window = QSize(kWidth, kHeight - kCaptionlessShorter);
    g.caption = QRect(0, 0, 401, 70);
    // The amount sits 60 above the code; 10 below the caption would put it
    // over the caption's text, so the code goes down by those 50.
    qrTop = g.caption.height() + 60;
  }
  g.qr = QRect(53, qrTop, 300, 300);
  g.amount = QRect(50, qrTop - 60, 300, 50);
  return g;
}
