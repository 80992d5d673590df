#pragma once
// The business summary: for a chosen period, the figures of each meal
// period for this terminal (left) and for all terminals (right), each grid
// with its total row.

#include "backoffice/Summary.h"
#include "shell/FrmBase.h"

#include <QDate>

#include <array>
#include <functional>
#include <memory>

class IShellUi;
class QLabel;
class QTableView;
class TADOConnectionPool;
class TClickPanel;
class TPngButton;

class TfrmSum : public TfrmBase {
  Q_OBJECT

 public:
  // The pool the queries lease from; without one nothing is queried.
  TfrmSum(IShellUi& ui, std::shared_ptr<TADOConnectionPool> pool, QWidget* parent = nullptr);

  // Today, as the periods count from it.
  std::function<QDate()> Today = [] { return QDate::currentDate(); };

  // A click on a period tab, or nullptr for the refresh.
  void RzPanel8Click(TClickPanel* tab);
  void PngBtn_RefreshClick();
  void PngBtn_ExitClick();
  int Period() const { return FPeriods.Period(); }

  static const QColor kChosenBackground;
  static const QColor kChosenText;
  static const QColor kOtherBackground;
  static const QColor kOtherText;

  TPngButton* PngBtn_Exit = nullptr;
  TPngButton* PngBtn_Refresh = nullptr;
  std::array<TClickPanel*, 5> Tabs{};
  QLabel* lbl_Mine = nullptr;
  QLabel* lbl_All = nullptr;
  std::array<QLabel*, 5> HeadMine{};
  std::array<QLabel*, 5> HeadAll{};
  QWidget* pnl_Grids = nullptr;
  QTableView* grddata = nullptr;
  QTableView* grdData2 = nullptr;
  TSumModel* qryExcute = nullptr;
  TSumModel* qryExcute2 = nullptr;

 protected:
  void FormShow() override;

 private:
  void MakeControls();
  void ColourTabs();
  void SetColumnWidths();
  void RunQueries();
  void ApplyCaptions();

  IShellUi& FUi;
  std::shared_ptr<TADOConnectionPool> FPool;
  TSumPeriods FPeriods;
};
