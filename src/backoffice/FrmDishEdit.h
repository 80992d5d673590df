#pragma once
// The sample editor of one dish: up to nine sample pictures captured by the
// recognition engine, kept as files in the sample folder and handed to the
// engine under the dish's food identifier.

#include "backoffice/DishCollect.h"
#include "shell/FrmBase.h"

#include <array>
#include <memory>

class IShellUi;
class QAction;
class QLabel;
class QPushButton;
class TClickPanel;
class TEKTO;

class Tfrm_DishEdit : public TfrmBase {
  Q_OBJECT

 public:
  Tfrm_DishEdit(IShellUi& ui, TEKTO* engine, QWidget* parent = nullptr);

  // Handed over by the list before the editor is shown.
  QString DishID;

  void act_collectExecute();
  void act_SaveExecute();
  void ClearByHand(int number);
  const TDishSampleEditor& Editor() const { return *FEditor; }

  struct TCell {
    QWidget* RPL_img = nullptr;
    QLabel* img_dish = nullptr;
    QWidget* RPL_Close = nullptr;
    TClickPanel* img_Close = nullptr;
  };
  std::array<TCell, TDishSampleEditor::kMaxSamples> Cells{};
  QLabel* lbl_DishID = nullptr;
  QLabel* lbl_DishName = nullptr;
  QLabel* lbl_dishprice = nullptr;
  QLabel* lbl_Tips = nullptr;
  QPushButton* btn_Return = nullptr;
  QPushButton* btn_Collect = nullptr;
  QPushButton* btn_Save = nullptr;
  QAction* act_collect = nullptr;
  QAction* act_Save = nullptr;

 protected:
  void FormShow() override;

 private:
  void MakeControls();
  void ShowCells();
  void ShowTip(const QString& text);
  void UpdateActions();

  IShellUi& FUi;
  TEKTO* FEngine;
  std::unique_ptr<TDishSampleEditor> FEditor;
};
