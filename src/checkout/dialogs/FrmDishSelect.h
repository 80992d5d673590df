#pragma once
// The picker of similar dishes: the operator corrects a recognised region
// by choosing one of the engine's candidates for it. Full screen over the
// checkout, scaled like every screen.
//
// The checkout calls PickSimilarDish with the region's candidate list and
// gets the chosen dish's food identifier, or nothing.

#include "shell/FrmBase.h"

#include <QString>

#include <memory>

class QFrame;
class QLabel;
class QPushButton;
class Twaress;

class Tfrm_DishSelect : public TfrmBase {
  Q_OBJECT

 public:
  // `catalogue` is where the candidates are looked up; it must outlive the
  // window. Without one, the run-time context's dish catalogue.
  explicit Tfrm_DishSelect(const Twaress* catalogue = nullptr, QWidget* parent = nullptr);
  ~Tfrm_DishSelect() override;

  // In: the candidate list (a JSON array of {"food_uuid", "score"}). Out:
  // the chosen candidate's food identifier (its dish's Guid), or empty.
  QString DishData;

  QFrame* pnl_Main = nullptr;
  QLabel* lbl_Title = nullptr;
  QLabel* lbl_AllCount = nullptr;
  // RPL_Dish_01 .. RPL_Dish_06; each holds lbl_dishname_nn, lbl_dishprice_nn,
  // lbl_score_nn and btn_dish_nn, found by those names.
  QFrame* RPL_Dish[6] = {};

 protected:
  void FormShow() override;
  // A press anywhere outside the buttons closes the picker with nothing
  // chosen.
  void mousePressEvent(QMouseEvent* event) override;
  // Whatever ends the picker other than a candidate's button (the
  // background, the window manager) answers nothing, never the list it was
  // handed.
  void done(int result) override;

 private:
  void CollectClick(QPushButton* button);

  const Twaress* FCatalogue;
  std::unique_ptr<Twaress> FEmptyCatalogue;
};

// Shows the picker modally over `parent` (the checkout screen) for the
// candidate list and returns the chosen food identifier; empty when the
// operator chose nothing, or the list is empty or does not read.
QString PickSimilarDish(QWidget* parent, const QString& candidates);
