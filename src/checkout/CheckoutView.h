#pragma once
// What the checkout's rules ask of the screen that shows them. The screen
// (TfrmWorking) implements it with widgets; tests record the calls.

#include "checkout/WorkList.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>

class ICheckoutView {
 public:
  virtual ~ICheckoutView() = default;

  enum class Icon { OneCard, FacePass, Local };

  // The status banner: colour (a Windows colour value) and text.
  virtual void ShowBanner(uint32_t color, const QString& text) = 0;
  // lbl_msg, the message line inside the banner.
  virtual void ShowMessageLine(const QString& text) = 0;
  // LED_Money and LED_Number.
  virtual void ShowMoney(const QString& money) = 0;
  virtual void ShowCount(const QString& count) = 0;
  // The order box.
  virtual void ShowOrder(const TWordLists& lines) = 0;
  // img_EKTO and the size it shows pictures at.
  virtual void ShowPicture(const QImage& picture) = 0;
  virtual QSize PictureSize() const = 0;
  virtual void ShowLoading(bool on) = 0;
  // Loads the file into the icon; false when it cannot be read.
  virtual bool ShowIcon(Icon icon, const QString& file) = 0;
  // The screen takes input, or not (a payment thread asks).
  virtual void SetInputEnabled(bool enabled) = 0;
  // PngBtn_Change: its caption, and whether it is there at all.
  virtual void SetPayModeButton(const QString& caption, bool visible) = 0;
  // Label2 and Label4.
  virtual void ShowFaceInfo(const QString& text) = 0;
  virtual void ShowOrderHeading(const QString& text) = 0;
  // Recognition-only mode: the operator panel, the record button and the
  // mode button are disabled.
  virtual void DisableOperatorPanel() = 0;
  virtual void BringToFront() = 0;
  virtual void ShowScreen() = 0;
  virtual void CloseScreen() = 0;
};
