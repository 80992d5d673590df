#pragma once
// The PIN pad: the customer or the operator types the card's PIN (up to six
// digits or letters) on its digit keys or the keyboard. The customer display
// mirrors the entry as one "*" per character typed; the PIN itself never
// leaves the pad except as its result. A plain dialog, not scaled like the
// program's other screens.

#include <QDialog>
#include <QString>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class TfrmPassword : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 488;
  static constexpr int kHeight = 505;
  static constexpr int kMaxLength = 6;

  explicit TfrmPassword(QWidget* parent = nullptr);

  // The PIN, set by OK (the edit text trimmed); empty otherwise.
  QString PinText() const { return FPin; }

  // Every way the pad closes passes here: the edit is emptied, the timer
  // stopped and the customer's PIN panel hidden.
  void done(int result) override;

  QLabel* Panel1 = nullptr;
  QLineEdit* edtPassword = nullptr;
  std::array<QPushButton*, 10> BtnNum{};
  QPushButton* PNGButton11 = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BtnNumClick(QPushButton* button);
  void PNGButton11Click();
  void btnOKClick();
  void btnCancelClick();
  void edtPasswordChange();

  QString FPin;
};
