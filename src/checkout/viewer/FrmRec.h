#pragma once
// The trade record viewer: full screen over the checkout, the newest ten
// signed trades of this terminal (amount, balance, time, upload state) and
// below them the detail lines of the trade chosen. Scaled like every screen.
//
// The checkout calls ShowTradeRecords; it returns when the operator leaves.

#include "checkout/viewer/RecViewer.h"
#include "shell/FrmBase.h"

#include <QAction>

#include <memory>

class QLabel;
class QTableWidget;
class TPngButton;

// Where the viewer reads: the pool, the dish catalogue (may be null) and
// this terminal's number.
struct TRecViewerEnv {
  std::shared_ptr<TADOConnectionPool> pool;
  const Twaress* catalogue = nullptr;
  QString posId;
};
// The run-time context's pool, catalogue and sPosID.
TRecViewerEnv ContextRecViewerEnv();

class TfrmRec : public TfrmBase {
  Q_OBJECT

 public:
  explicit TfrmRec(TRecViewerEnv env, QWidget* parent = nullptr);
  ~TfrmRec() override;

  QLabel* img_bg = nullptr;
  QLabel* img_Header = nullptr;
  QLabel* lbl_Title = nullptr;
  TPngButton* PngBtn_Exit = nullptr;
  TPngButton* PngBtn_Refresh = nullptr;
  QTableWidget* RzLV_Total = nullptr;
  QTableWidget* RzLV_Detail = nullptr;

  // Empties and fills the trade list; the detail list keeps its rows.
  QAction Act_refresh;
  // Fills the detail list for the selected trade.
  QAction Act_DRec;
  QAction Act_Exit;

 protected:
  void FormShow() override;

 private:
  void Act_refreshExecute();
  void Act_DRecExecute();
  void SetCaptions();

  TRecViewerEnv FEnv;
  TTradeRecordViewer FViewer;
  bool FColumnsScaled = false;
};

// Shows the viewer modally over `parent` (the checkout screen), reading
// through the run-time context.
void ShowTradeRecords(QWidget* parent);
