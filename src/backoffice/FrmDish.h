#pragma once
// The dish list of a dish-collection terminal: the dishes arranged for a
// chosen day and meal period, sixteen a page, each with the button that
// opens its sample editor.

#include "backoffice/DishCollect.h"
#include "shell/FrmBase.h"

#include <array>
#include <functional>

class IShellUi;
class QLabel;
class QPushButton;
class TClickPanel;
class TEKTO;
class TPngButton;

class TfrmDish : public TfrmBase {
  Q_OBJECT

 public:
  // `engine` goes to the sample editors (none: they collect and save
  // nothing).
  TfrmDish(IShellUi& ui, TEKTO* engine, QWidget* parent = nullptr);

  // Opens the sample editor of a dish; tests look at it instead.
  std::function<void(const QString& dishId)> OpenEditor;

  void ShowData(int day, int meal);
  void ShowPage(int page);
  void Act_Load();
  void Act_Exit();
  void CollectClick(QPushButton* button);

  int Page() const { return FPage; }
  int PageCount() const { return DishPageCount(FList.Count()); }
  TDishList& List() { return FList; }
  int DayFilter() const { return FDay; }
  int MealFilter() const { return FMeal; }

  static const QColor kChosenFace;
  static const QColor kOtherFace;

  struct TCell {
    QWidget* RPL_Dish = nullptr;
    QWidget* RPL_img = nullptr;
    QLabel* img_dish = nullptr;
    QLabel* lbl_dishname = nullptr;
    QLabel* lbl_dishprice = nullptr;
    QPushButton* btn_dish = nullptr;
  };
  std::array<TCell, kDishCellsPerPage> Cells{};
  std::array<TClickPanel*, 3> pb_dc{};
  std::array<TClickPanel*, 4> pb_mc{};
  QPushButton* btn_Previous = nullptr;
  QPushButton* btn6 = nullptr;
  QPushButton* btn_next = nullptr;
  QLabel* lbl_AllCount = nullptr;
  TPngButton* PngBtn_Exit = nullptr;
  TPngButton* PngBtn_Load = nullptr;
  QWidget* pnl_List = nullptr;

 protected:
  void FormShow() override;

 private:
  void MakeControls();
  void ColourFilters();
  void Reload();

  IShellUi& FUi;
  TEKTO* FEngine;
  TDishList FList;
  int FDay = 0;
  int FMeal = 0;
  int FPage = 1;
};
