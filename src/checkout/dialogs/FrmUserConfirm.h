#pragma once
// The ID-digit keypad: when a face matched several enrolled persons, the
// customer types the last four characters of the identity-card number (the
// digits, and X as the fourth). A plain window at the centre of the screen.
//
// The checkout calls AskIdDigits and matches the answer against the similar
// persons itself.

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class Tfrm_UserConfirm : public QDialog {
  Q_OBJECT

 public:
  explicit Tfrm_UserConfirm(QWidget* parent = nullptr);

  // The characters typed so far, at most four.
  QString IdDigits;

  // The number of similar persons, put in by the caller.
  QLabel* lbl_SimilarCount = nullptr;
  QLabel* img_Card = nullptr;
  QLabel* lbl_Prompt = nullptr;
  QFrame* pnl_Input = nullptr;
  QLineEdit* edt[4] = {};  // edt_1 .. edt_4
  QPushButton* btn_cancel = nullptr;
  QPushButton* btn_Ok = nullptr;
  // By tag: 0 to 9 the digits, 10 "X", 11 "DEL".
  QPushButton* btn_key[12] = {};

  // One keypad key by its tag.
  void btn_number(int tag);

 protected:
  void showEvent(QShowEvent* event) override;
  // A window closed other than by OK (the cancel button, Escape) returns
  // no characters.
  void done(int result) override;

 private:
  void ShowDigits();
};

// Shows the keypad modally over `parent` (the checkout screen) with the
// number of similar persons. The answer is the four characters the customer
// confirmed with OK; empty when they cancelled or confirmed fewer than four,
// which must match nobody.
QString AskIdDigits(QWidget* parent, int similarCount);
