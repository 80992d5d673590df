/*
 * Shows takings for a chosen period in two grids side by side, one for this terminal and one for
 * all. A tab click goes through RzPanel8Click, which records the period in FPeriods, recolours the
 * tabs and has RunQueries fill both models; a refresh takes the same path without a tab. The
 * controls must exist before anything else runs, as the later steps use their pointers unchecked.
 * The texts set while building are placeholders which ApplyCaptions replaces from the language
 * table on each show.
 */
#include "backoffice/FrmSum.h"

#include "Public/AppRunClass.h"
#include "Public/GuiRoutines.h"
#include "Public/LogUtils.h"
#include "backoffice/ScreenParts.h"
#include "shell/ShellUi.h"
#include "shell/menu/PngButton.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>

// Windows colour values 4671303 (71, 71, 71) and 4141618 (red 50, green 50,
// blue 63).
const QColor TfrmSum::kChosenBackground = QColor(255, 255, 255);
const QColor TfrmSum::kChosenText = QColor(71, 71, 71);
const QColor TfrmSum::kOtherBackground = QColor(50, 50, 63);
const QColor TfrmSum::kOtherText = QColor(255, 255, 255);

namespace {

// Inside the grid area: the caption, the header panels, the grid.
constexpr int kCaptionTop = 4;
constexpr int kHeadTop = 48;
// The header labels start at 48 and are 44 high, so they end at 92, exactly where the grid begins.
// Moving one of these values alone opens a gap or an overlap.
constexpr int kGridTop = 92;
constexpr int kHeadWidth = 128;
constexpr int kGridWidth = 5 * kHeadWidth;
constexpr int kLeft = 36;
// Mirrors the left margin: the right grid ends 36 short of the design width, just as the left one
// starts at 36.
constexpr int kRight = kDesignWidth - 36 - kGridWidth;

// Both tables are read by position with a loop to 5, so they need five entries in the order of
// Tabs and of the grid columns.
const char* const kTabTexts[] = {"今 天", "昨 天", "前 天", "最近一周", "最近一月"};
const char* const kHeadTexts[] = {"营业餐次", "消费人次", "销售金额", "抹零金额", "营业总额"};

// The view's own headers are hidden because the labels built in MakeControls stand in for them.
// The vertical header still sets the row height while hidden: rows of 44 match those labels, and
// 440 leaves room for about ten.
QTableView* MakeGrid(QWidget* parent, int left, TSumModel* model) {
  auto* grid = new QTableView(parent);
  grid->setGeometry(left, kGridTop, kGridWidth, 440);
  grid->setModel(model);
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setDefaultSectionSize(44);
  // Read only: no editing, no selection, no focus.
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionMode(QAbstractItemView::NoSelection);
  grid->setFocusPolicy(Qt::NoFocus);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  UseFont(grid, 20);
  grid->setStyleSheet(
      QStringLiteral("QTableView { background: white; gridline-color: #d5dde8; color: #1f2933; }"));
  return grid;
}

}  // namespace

// FPool is declared before FPeriods, so it already holds the pool when FPeriods is told whether
// there is one. Testing the parameter instead would see a null pointer, since it has been moved
// from.
TfrmSum::TfrmSum(IShellUi& ui, std::shared_ptr<TADOConnectionPool> pool, QWidget* parent)
    : TfrmBase(parent), FUi(ui), FPool(std::move(pool)), FPeriods(FPool != nullptr) {
  SetUpScreen(this, QStringLiteral("frmSum"), QStringLiteral("营业情况"));
  MakeControls();
  PngBtn_Exit->SetPicture(Skin(QStringLiteral("REC/Exit.png")));
  PngBtn_Refresh->SetPicture(Skin(QStringLiteral("REC/Refresh.png")));
  ColourTabs();
  connect(PngBtn_Exit, &QAbstractButton::clicked, this, &TfrmSum::PngBtn_ExitClick);
  connect(PngBtn_Refresh, &QAbstractButton::clicked, this, &TfrmSum::PngBtn_RefreshClick);
}

void TfrmSum::MakeControls() {
  MakeScreenFrame(this, QStringLiteral("营业情况"), 766);
  PngBtn_Exit = MakeHeaderButton(this, true);
  PngBtn_Refresh = MakeHeaderButton(this, false);

  constexpr int tabWidth = 220, tabGap = 6;
  // Centres the row: five tabs of 220 and four gaps of 6 take 1124, and what remains of the width
  // is split in half.
  const int tabsLeft = (kDesignWidth - 5 * tabWidth - 4 * tabGap) / 2;
  for (int i = 0; i < 5; ++i) {
    // Tags run from 1 to 5 while the array index runs from 0 to 4. ColourTabs compares the tag
    // with the period number, so the two numberings must stay in step.
    auto* tab = new TClickPanel(this, i + 1);
    tab->setGeometry(tabsLeft + i * (tabWidth + tabGap), 108, tabWidth, 54);
    tab->setText(QString::fromUtf8(kTabTexts[i]));
    connect(tab, &TClickPanel::clicked, this, [this, tab] { RzPanel8Click(tab); });
    Tabs[static_cast<size_t>(i)] = tab;
  }

  pnl_Grids = new QWidget(this);
  pnl_Grids->setGeometry(0, 176, kDesignWidth, 560);
  pnl_Grids->setAttribute(Qt::WA_TranslucentBackground);
  const auto caption = [&](int left) {
    return MakeLabel(pnl_Grids, QRect(left, kCaptionTop, kGridWidth, 40), 22,
                     QStringLiteral("#1d3f72"), Qt::AlignVCenter | Qt::AlignLeft, true);
  };
  lbl_Mine = caption(kLeft);
  lbl_All = caption(kRight);
  lbl_Mine->setText(QStringLiteral("       本机营业情况"));
  lbl_All->setText(QStringLiteral("       全部营业情况"));
  for (int i = 0; i < 5; ++i) {
    const auto head = [&](int left) {
      QLabel* label = MakeLabel(pnl_Grids, QRect(left + i * kHeadWidth, kHeadTop, kHeadWidth, 44),
                                18, QStringLiteral("white"), Qt::AlignCenter, true);
      label->setStyleSheet(
          QStringLiteral("color: white; background: #1d3f72; border: 1px solid #2c5592;"));
      label->setText(QString::fromUtf8(kHeadTexts[i]));
      return label;
    };
    HeadMine[static_cast<size_t>(i)] = head(kLeft);
    HeadAll[static_cast<size_t>(i)] = head(kRight);
  }
  // The form owns both models, because setModel does not take ownership of them.
  qryExcute = new TSumModel(this);
  qryExcute2 = new TSumModel(this);
  grddata = MakeGrid(pnl_Grids, kLeft, qryExcute);
  grdData2 = MakeGrid(pnl_Grids, kRight, qryExcute2);
}

// Runs at each show: it selects the first tab and so queries at once. The widths need the header
// labels, which the constructor has already made.
void TfrmSum::FormShow() {
  TfrmBase::FormShow();
  SetColumnWidths();
  RzPanel8Click(Tabs[0]);
  ApplyCaptions();
}

void TfrmSum::SetColumnWidths() {
  const int w = HeadMine[0]->width();
  // With a header width of 128 this gives 108, 108, 148, 128 and 148, together 640, the full grid
  // width. The table has five entries, so kColumns must not exceed five.
  const int widths[] = {w - 20, w - 20, w + 20, w, w + 20};
  for (QTableView* grid : {grddata, grdData2}) {
    for (int c = 0; c < TSumModel::kColumns; ++c) grid->setColumnWidth(c, widths[c]);
  }
}

// Tags are distinct, so at most one tab gets the chosen colours; a period that matches no tag
// leaves them all dark.
void TfrmSum::ColourTabs() {
  for (TClickPanel* tab : Tabs) {
    const bool chosen = tab->Tag() == FPeriods.Period();
    tab->SetColors(chosen ? kChosenBackground : kOtherBackground,
                   chosen ? kChosenText : kOtherText);
  }
}

// The queries run even when Choose refuses the tab or there is no tab, so clicking the current tab
// also reloads the figures.
void TfrmSum::RzPanel8Click(TClickPanel* tab) {
  if (tab && FPeriods.Choose(tab->Tag())) ColourTabs();
  pnl_Grids->raise();
  RunQueries();
}

void TfrmSum::PngBtn_RefreshClick() { RzPanel8Click(nullptr); }

void TfrmSum::PngBtn_ExitClick() { close(); }

void TfrmSum::RunQueries() {
  const std::optional<TSumRange> range = SumPeriodRange(FPeriods.Period(), Today());
  // Without a valid range or a pool the grids keep the rows they have.
  if (!range || !FPool) return;
  const QString posId = AppRunClass ? AppRunClass->Para()->sPosID : QString();
  const std::pair<TSumModel*, QString> queries[] = {{qryExcute, posId}, {qryExcute2, QString()}};
  for (const auto& [model, terminal] : queries) {
    std::vector<TSumRow> rows;
    QString error;
    const bool ok = SearchConsums(*FPool, *range, terminal, rows, error);
    // Set before the result is checked, so a failed search does not leave the previous period's
    // rows under the newly chosen tab. The loop then goes on, and one grid can fill although the
    // other failed.
    model->SetRows(std::move(rows));
    if (!ok) {
      WriteLog(LOG_ERROR, QStringLiteral(" TfrmSum: SEARCHCONSUMS ") + error);
      FUi.MsgBox(QStringLiteral("查询营业情况失败：") + error, QStringLiteral("提示"),
                 MB_ICONERROR);
    }
  }
}

void TfrmSum::ApplyCaptions() {
  // The text numbers are consecutive: 145 to 149 for the tabs, and 152 to 156 for the column
  // heads, which both grids share.
  for (int i = 0; i < 5; ++i) Tabs[static_cast<size_t>(i)]->setText(LangText(145 + i));
  lbl_Mine->setText(QStringLiteral("       ") + LangText(150));
  lbl_All->setText(QStringLiteral("       ") + LangText(151));
  for (int i = 0; i < 5; ++i) {
    HeadMine[static_cast<size_t>(i)]->setText(LangText(152 + i));
    HeadAll[static_cast<size_t>(i)]->setText(LangText(152 + i));
  }
  PngBtn_Refresh->setText(LangText(158));
  PngBtn_Exit->setText(LangText(11));
}
