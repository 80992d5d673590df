/*
 * Shows the trade records in a modal form with two lists: the trades above, the lines of the
 * selected trade below. Showing the form loads the trades, selects the first and loads its
 * details; later clicks on a row or on the refresh button run the same actions. The data comes
 * from FViewer as rows of ready text, and the trade's key is read back from the first column of
 * the upper list, so that column must go on holding it. Captions are first set to the design texts
 * and replaced by the operator's language at the end of each show.
 */
#include "checkout/viewer/FrmRec.h"

#include "Public/AppRunClass.h"
#include "Public/FilePath.h"
#include "checkout/display/DisplayFonts.h"
#include "shell/menu/PngButton.h"

#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTableWidget>

namespace {

constexpr int kDesignW = 1370;
constexpr int kDesignH = 766;

struct TColumn {
  const char* design;
  int width;
  int text;  // language text number
};
// The widths are in design pixels and add up to 1280 of the 1330 the list gets, which leaves room
// for a vertical scroll bar.
constexpr TColumn kTradeColumns[] = {
    {"交易流水号", 320, 27}, {"交易额", 160, 139}, {"余额", 160, 26},
    {"交易时间", 300, 140},  {"上传", 340, 141}};
constexpr TColumn kDetailColumns[] = {
    {"序号", 320, 27},  {"标签号", 260, 142}, {"商品(标签)名称", 260, 143},
    {"数量", 100, 30}, {"小计", 342, 144}};
constexpr int kRefreshText = 158;
constexpr int kReturnText = 11;

// Empty when there is no application object.
QString OperatorText(int number) {
  return AppRunClass ? AppRunClass->GetLagDisplay(0, number) : QString();
}

// A skin picture, only when the file is there.
QPixmap Skin(const QString& name) {
  // The name is appended as it is, so the folder path has to end with a separator. For a file that
  // is not there the result is a null pixmap, and a label given it shows its style sheet colour
  // instead.
  const QString path = TFilePath::SystemPngPath() + name;
  return QFile::exists(path) ? QPixmap(path) : QPixmap();
}

QFont ListFont() {
  MapDesignFonts();
  QFont font(DesignFontFamily());
  // Pixels, not points, so the text keeps its proportion to the fixed geometry whatever the
  // screen's DPI.
  font.setPixelSize(19);
  return font;
}

// The columns come as a reference to an array of exactly five, so a table with another number of
// columns does not compile instead of being read past its end by the loops that count to 5.
QTableWidget* MakeList(QWidget* parent, const QString& name, const QRect& at,
                       const TColumn (&columns)[5]) {
  auto* list = new QTableWidget(0, 5, parent);
  list->setObjectName(name);
  list->setGeometry(at);
  list->setFont(ListFont());
  list->horizontalHeader()->setFont(ListFont());
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Act_DRecExecute relies on whole-row, single selection: the first selected item is enough to
  // find the trade's row.
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setShowGrid(true);
  list->setFocusPolicy(Qt::NoFocus);
  list->verticalHeader()->setVisible(false);
  list->verticalHeader()->setDefaultSectionSize(32);
  list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list->horizontalHeader()->setHighlightSections(false);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list->setStyleSheet(
      QStringLiteral("QTableWidget { background: white; gridline-color: #c9d3df;"
                     " selection-background-color: #2f6fc4; selection-color: white; }"
                     "QHeaderView::section { background: #e3e9f2; color: #1f2933;"
                     " border: none; border-right: 1px solid #c9d3df;"
                     " border-bottom: 1px solid #c9d3df; padding-left: 6px; }"));
  for (int c = 0; c < 5; ++c) {
    // The header items must exist from here on, as SetCaptions writes to them without a check.
    list->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromUtf8(columns[c].design)));
    list->setColumnWidth(c, columns[c].width);
  }
  return list;
}

// The row must already be within the list's row count, since setItem does not add rows. The list
// takes ownership of the items.
void SetRow(QTableWidget* list, int row, const QStringList& cells) {
  for (int c = 0; c < cells.size(); ++c) list->setItem(row, c, new QTableWidgetItem(cells[c]));
}

}  // namespace

// Without the application object the default environment is returned. The catalogue is a borrowed
// pointer, so its owner has to outlive the viewer that uses it.
TRecViewerEnv ContextRecViewerEnv() {
  TRecViewerEnv env;
  if (!AppRunClass) return env;
  env.pool = AppRunClass->FPool;
  env.catalogue = AppRunClass->FWaress.get();
  env.posId = AppRunClass->Para()->sPosID;
  return env;
}

// FViewer is built from FEnv and not from the parameter, which has been moved from by then. This
// needs FEnv to be declared before FViewer in the class, because members are initialised in the
// order of declaration. The rest lays out the controls at the design size; FormShow does the work
// that depends on the screen.
TfrmRec::TfrmRec(TRecViewerEnv env, QWidget* parent)
    : TfrmBase(parent),
      Act_refresh(this),
      Act_DRec(this),
      Act_Exit(this),
      FEnv(std::move(env)),
      FViewer(FEnv.pool, FEnv.catalogue) {
  setObjectName(QStringLiteral("frmRec"));
  setWindowTitle(QStringLiteral("流水查询"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setModal(true);
  resize(kDesignW, kDesignH);
  QFont font = ListFont();
  setFont(font);

  // Made first because later siblings are stacked above earlier ones; created after them, it would
  // cover the header, the buttons and the lists.
  img_bg = new QLabel(this);
  img_bg->setObjectName(QStringLiteral("img_bg"));
  img_bg->setScaledContents(true);
  img_bg->setStyleSheet(QStringLiteral("background: #e9eef6;"));
  SetFillParent(img_bg);
  img_bg->setPixmap(Skin(QStringLiteral("backgroup.png")));

  img_Header = new QLabel(this);
  img_Header->setObjectName(QStringLiteral("img_Header"));
  img_Header->setGeometry(0, 0, kDesignW, 88);
  img_Header->setScaledContents(true);
  img_Header->setStyleSheet(QStringLiteral("background: #1d3f72;"));
  img_Header->setPixmap(Skin(QStringLiteral("Header.png")));

  lbl_Title = new QLabel(QStringLiteral("营业流水"), this);
  lbl_Title->setObjectName(QStringLiteral("lbl_Title"));
  lbl_Title->setGeometry(385, 18, 600, 52);
  lbl_Title->setAlignment(Qt::AlignCenter);
  // The local font is changed only now, after the form took its copy, so the large bold face stays
  // with the title.
  font.setPixelSize(30);
  font.setBold(true);
  lbl_Title->setFont(font);
  lbl_Title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

  PngBtn_Exit = new TPngButton(this);
  PngBtn_Exit->setObjectName(QStringLiteral("PngBtn_Exit"));
  PngBtn_Exit->setGeometry(20, 18, 136, 52);
  PngBtn_Exit->SetCaptionBeside(true);
  PngBtn_Exit->setText(QStringLiteral("返 回"));
  PngBtn_Exit->SetPicture(Skin(QStringLiteral("REC/Exit.png")));
  PngBtn_Refresh = new TPngButton(this);
  PngBtn_Refresh->setObjectName(QStringLiteral("PngBtn_Refresh"));
  PngBtn_Refresh->setGeometry(kDesignW - 156, 18, 136, 52);
  PngBtn_Refresh->SetCaptionBeside(true);
  PngBtn_Refresh->setText(QStringLiteral("刷 新"));
  PngBtn_Refresh->SetPicture(Skin(QStringLiteral("REC/Refresh.png")));

  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("pnl_Lists"));
  // The panel is 1330x646. The detail list takes the lowest 272, a gap of 12 lies above it, and
  // the trade list gets the remaining 362.
  panel->setGeometry(20, 104, kDesignW - 40, kDesignH - 104 - 16);
  RzLV_Total = MakeList(panel, QStringLiteral("RzLV_Total"),
                        QRect(0, 0, panel->width(), panel->height() - 272 - 12), kTradeColumns);
  RzLV_Detail = MakeList(panel, QStringLiteral("RzLV_Detail"),
                         QRect(0, panel->height() - 272, panel->width(), 272), kDetailColumns);

  // Buttons, row clicks and FormShow all go through these actions, so each job has one way in.
  connect(&Act_refresh, &QAction::triggered, this, [this] { Act_refreshExecute(); });
  connect(&Act_DRec, &QAction::triggered, this, [this] { Act_DRecExecute(); });
  // Ends the exec() in ShowTradeRecords.
  connect(&Act_Exit, &QAction::triggered, this, [this] { accept(); });
  connect(PngBtn_Exit, &QAbstractButton::clicked, &Act_Exit, &QAction::trigger);
  connect(PngBtn_Refresh, &QAbstractButton::clicked, &Act_refresh, &QAction::trigger);
  // The press has already selected the row when the click is reported, so the action finds the new
  // selection.
  connect(RzLV_Total, &QTableWidget::cellClicked, &Act_DRec, &QAction::trigger);
}

// The actions are members and children of the form at once. Members are destroyed before the base
// class deletes its children, and each one leaves the child list as it goes, so none is deleted
// twice.
TfrmRec::~TfrmRec() = default;

void TfrmRec::FormShow() {
  TfrmBase::FormShow();
  // The flag keeps a second show from scaling the scaled widths again: at a factor of 0.75 a
  // column of 320 becomes 240, and would shrink to 180 the next time.
  if (!FColumnsScaled && FAdapted) {
    // The base form scales the controls; their columns follow here.
    for (QTableWidget* list : {RzLV_Total, RzLV_Detail}) {
      for (int c = 0; c < list->columnCount(); ++c) {
        list->setColumnWidth(c, RoundHalfEven(list->columnWidth(c) * FScaleX));
      }
      list->verticalHeader()->setDefaultSectionSize(
          RoundHalfEven(list->verticalHeader()->defaultSectionSize() * FScaleY));
    }
    FColumnsScaled = true;
  }
  // Over the whole of the operator's monitor, from its corner.
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (!screens.isEmpty()) move(screens.first()->geometry().topLeft());
  Act_refresh.trigger();
  if (RzLV_Total->rowCount() > 0) {
    RzLV_Total->selectRow(0);
    // Triggered by hand, because selectRow does not emit cellClicked. With no trades the step is
    // skipped.
    Act_DRec.trigger();
  }
  SetCaptions();
}

void TfrmRec::SetCaptions() {
  for (int c = 0; c < 5; ++c) {
    RzLV_Total->horizontalHeaderItem(c)->setText(OperatorText(kTradeColumns[c].text));
    RzLV_Detail->horizontalHeaderItem(c)->setText(OperatorText(kDetailColumns[c].text));
  }
  PngBtn_Refresh->setText(OperatorText(kRefreshText));
  PngBtn_Exit->setText(OperatorText(kReturnText));
}

void TfrmRec::Act_refreshExecute() {
  // clearContents leaves the header items in place; clear() would delete them, and SetCaptions
  // would then write through null pointers. Emptying the list also drops the old selection.
  RzLV_Total->clearContents();
  RzLV_Total->setRowCount(0);
  const std::vector<TTradeRow> rows = FViewer.RefreshTrades(FEnv.posId);
  // The rows have to exist before SetRow fills them. The order of the cells below must match
  // kTradeColumns, with the key first.
  RzLV_Total->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const TTradeRow& t = rows[static_cast<size_t>(r)];
    SetRow(RzLV_Total, r, {t.key, t.amount, t.balance, t.time, t.upload});
  }
}

void TfrmRec::Act_DRecExecute() {
  // Emptied before the checks, so without a selection or a key no lines of another trade stay on
  // view.
  RzLV_Detail->clearContents();
  RzLV_Detail->setRowCount(0);
  const QList<QTableWidgetItem*> selected = RzLV_Total->selectedItems();
  if (selected.isEmpty()) return;
  const QTableWidgetItem* key = RzLV_Total->item(selected.first()->row(), 0);
  if (!key || key->text().isEmpty()) return;
  const std::vector<TDetailRow> rows = FViewer.DetailsOf(key->text());
  RzLV_Detail->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const TDetailRow& d = rows[static_cast<size_t>(r)];
    SetRow(RzLV_Detail, r, {d.key, d.tagCode, d.name, d.count, d.subtotal});
  }
}

// Blocks in exec() until the form is closed. The form lives on the stack, so it goes with its
// controls on return and each call starts with a new one.
void ShowTradeRecords(QWidget* parent) {
  TfrmRec viewer(ContextRecViewerEnv(), parent);
  viewer.exec();
}
