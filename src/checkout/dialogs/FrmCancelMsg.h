#pragma once
// The trade warning: asks the operator to confirm a step that ends the
// running trade (cancelling it during a payment, for instance), with a
// confirm and a back-out button. Scaled like every screen; like every
// screen it ignores Escape, so an accidental key neither confirms nor backs
// out: the operator picks one of the two buttons.
//
// The checkout calls ConfirmTradeWarning and acts on its answer.

#include "shell/FrmBase.h"

#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFrmCancelbox : public TfrmBase {
  Q_OBJECT

 public:
  // The memo holds one line: a blank, then `message`.
  explicit TFrmCancelbox(const QString& message, QWidget* parent = nullptr);

  // True only when the operator left by the back-out button; the confirm
  // button and every other way of closing leave it false.
  bool BackedOut = false;

  QLabel* img_Warning = nullptr;
  QPlainTextEdit* memo_info = nullptr;
  QPushButton* PngBtn_Exit = nullptr;  // confirm (text 24)
  QPushButton* PNGButton1 = nullptr;   // back out (text 17)

 protected:
  void FormShow() override;
};

// Shows the warning modally over `parent` (the checkout screen) and returns
// true when the operator confirmed the step, false when they backed out.
bool ConfirmTradeWarning(QWidget* parent, const QString& message);
