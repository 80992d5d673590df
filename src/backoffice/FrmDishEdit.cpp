/*
 * Lets the operator view, collect, remove and save the samples of one dish, leaving the work
 * itself to TDishSampleEditor. The caller sets DishID before showing the form; FormShow finds the
 * dish in the catalogue and opens the editor with it. The buttons trigger actions that run Collect
 * or Save, while ShowTip displays progress in the middle of the run. The cells are a plain view of
 * the editor's Samples() and are redrawn by ShowCells after opening, collecting and removing.
 */
#include "backoffice/FrmDishEdit.h"

#include "Public/AppRunClass.h"
#include "Public/GuiRoutines.h"
#include "Public/Pictures.h"
#include "backoffice/ScreenParts.h"
#include "datastore/Waress.h"
#include "shell/ShellUi.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

constexpr int kPictureWidth = 300;
constexpr int kPictureHeight = 196;
constexpr int kClose = 40;

// A red disc with a white cross: remove this sample.
QPixmap ClosePicture() {
  // Drawn at 80 by 80, twice the size of the button, and scaled down by its label. The cross runs
  // from 26 to 54, which is 14 either side of the centre at 40.
  QPixmap picture(kClose * 2, kClose * 2);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xd9, 0x3b, 0x3b));
  p.drawEllipse(QRectF(4, 4, kClose * 2 - 8, kClose * 2 - 8));
  p.setPen(QPen(Qt::white, 9, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(26, 26), QPointF(54, 54));
  p.drawLine(QPointF(54, 26), QPointF(26, 54));
  return picture;
}

QPushButton* Button(QWidget* parent, const QRect& at, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setGeometry(at);
  button->setFocusPolicy(Qt::NoFocus);
  UseFont(button, 22);
  return button;
}

}  // namespace

Tfrm_DishEdit::Tfrm_DishEdit(IShellUi& ui, TEKTO* engine, QWidget* parent)
    : TfrmBase(parent), FUi(ui), FEngine(engine) {
  SetUpScreen(this, QStringLiteral("frmDishEdit"), QStringLiteral("菜品采集编辑"));
  // The callback writes to lbl_Tips, which MakeControls creates only afterwards. That works
  // because the editor's constructor stores the tip without calling it.
  FEditor = std::make_unique<TDishSampleEditor>(engine, DishSampleFolder(),
                                                [this](const QString& t) { ShowTip(t); });
  MakeControls();
  // Needs the actions and their links to the buttons, so it comes after MakeControls; without an
  // engine both buttons start disabled.
  UpdateActions();
}

void Tfrm_DishEdit::MakeControls() {
  MakeScreenFrame(this, QStringLiteral("商品采集"));
  const QString dark = QStringLiteral("#1f2933");
  auto* info = new QWidget(this);
  info->setObjectName(QStringLiteral("pnl_Info"));
  info->setAttribute(Qt::WA_StyledBackground);
  info->setStyleSheet(QStringLiteral("#pnl_Info { background: rgba(255, 255, 255, 215); }"));
  info->setGeometry(30, 110, 320, 628);
  lbl_DishID = MakeLabel(info, QRect(20, 20, 280, 40), 20, dark);
  lbl_DishName =
      MakeLabel(info, QRect(20, 70, 280, 48), 26, dark, Qt::AlignVCenter | Qt::AlignLeft, true);
  lbl_dishprice = MakeLabel(info, QRect(20, 126, 280, 40), 22, QStringLiteral("#c0392b"));
  lbl_Tips = MakeLabel(info, QRect(20, 190, 280, 120), 20, QStringLiteral("#1d3f72"),
                       Qt::AlignTop | Qt::AlignLeft);
  lbl_Tips->setWordWrap(true);
  btn_Collect = Button(info, QRect(20, 400, 280, 56), QStringLiteral("采集"));
  btn_Save = Button(info, QRect(20, 470, 280, 56), QStringLiteral("保存"));
  btn_Return = Button(info, QRect(20, 540, 280, 56), QStringLiteral("返回"));

  act_collect = new QAction(QStringLiteral("采集"), this);
  act_Save = new QAction(QStringLiteral("保存"), this);
  connect(act_collect, &QAction::triggered, this, &Tfrm_DishEdit::act_collectExecute);
  connect(act_Save, &QAction::triggered, this, &Tfrm_DishEdit::act_SaveExecute);
  // Clicks go through the action, and a disabled action ignores trigger(), so switching the action
  // off is enough to block the button.
  connect(btn_Collect, &QPushButton::clicked, act_collect, &QAction::trigger);
  connect(btn_Save, &QPushButton::clicked, act_Save, &QAction::trigger);
  connect(btn_Return, &QPushButton::clicked, this, &QDialog::reject);
  for (auto [action, button] :
       {std::pair{act_collect, btn_Collect}, std::pair{act_Save, btn_Save}}) {
    // A QPushButton doesn't follow a QAction by itself, so each change of the action is copied to
    // its button. Using the button as context ends the connection when the button is destroyed.
    connect(action, &QAction::changed, button,
            [action, button] { button->setEnabled(action->isEnabled()); });
  }

  const QPixmap close = ClosePicture();
  for (int i = 0; i < TDishSampleEditor::kMaxSamples; ++i) {
    TCell& c = Cells[static_cast<size_t>(i)];
    // Three cells to a row: i = 5 is column 2, row 1, so x = 380 + 2 * 316 = 1012 and y = 114 +
    // 208 = 322.
    const int x = 380 + (i % 3) * (kPictureWidth + 16);
    const int y = 114 + (i / 3) * (kPictureHeight + 12);
    const QString n = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    c.RPL_img = new QWidget(this);
    c.RPL_img->setObjectName(QStringLiteral("RPL_img_") + n);
    c.RPL_img->setAttribute(Qt::WA_StyledBackground);
    c.RPL_img->setStyleSheet(QStringLiteral("#RPL_img_%1 { background: #dfe5ee; }").arg(n));
    c.RPL_img->setGeometry(x, y, kPictureWidth, kPictureHeight);
    c.img_dish = new QLabel(c.RPL_img);
    c.img_dish->setScaledContents(true);
    SetFillParent(c.img_dish);
    // A child of the form and not of the picture, so it is placed in form coordinates, 6 pixels in
    // from the picture's top right corner, and has to be shown, hidden and raised separately.
    c.RPL_Close = new QWidget(this);
    c.RPL_Close->setGeometry(x + kPictureWidth - kClose - 6, y + 6, kClose, kClose);
    // The panel's number is the sample number from 1 to 9, which ClearByHand hands to Remove
    // unchanged.
    c.img_Close = new TClickPanel(c.RPL_Close, i + 1);
    c.img_Close->setScaledContents(true);
    c.img_Close->setPixmap(close);
    c.img_Close->setToolTip(QString::number(i + 1));
    SetFillParent(c.img_Close);
    connect(c.img_Close, &TClickPanel::clicked, this, &Tfrm_DishEdit::ClearByHand);
    c.RPL_img->hide();
    c.RPL_Close->hide();
  }
}

void Tfrm_DishEdit::FormShow() {
  TfrmBase::FormShow();
  std::optional<TwareItem> dish;
  // Without an id or a catalogue the dish stays empty, and the editor then opens with no samples
  // and nothing to save.
  if (!DishID.isEmpty() && AppRunClass && AppRunClass->FWaress) {
    dish = AppRunClass->FWaress->Find(DishID, Twaress::kByDishID);
  }
  QString error;
  // A refused id doesn't close the form: after the message it stays open without a dish, and Save
  // has no effect.
  if (!FEditor->Open(DishID, dish, &error)) {
    FUi.MsgBox(error, QStringLiteral("提示"), MB_ICONWARNING);
  }
  if (const auto& d = FEditor->Dish()) {
    lbl_DishID->setText(d->DishID);
    lbl_DishName->setText(d->DishName);
    lbl_dishprice->setText(d->DishPrice.Format2());
  }
  for (TCell& c : Cells) {
    SetRoundRegion(c.RPL_img, 20, 20);
    SetRoundRegion(c.RPL_Close, 40, 40);
  }
  ShowCells();
  UpdateActions();
}

// Sample i always goes to cell i and the remaining cells are hidden. After removing sample 2 of
// four, the old 3 and 4 appear in cells 2 and 3 and cell 4 disappears.
void Tfrm_DishEdit::ShowCells() {
  const QStringList& samples = FEditor->Samples();
  for (int i = 0; i < TDishSampleEditor::kMaxSamples; ++i) {
    TCell& c = Cells[static_cast<size_t>(i)];
    if (i >= samples.size()) {
      c.RPL_img->hide();
      c.RPL_Close->hide();
      continue;
    }
    QImage picture;
    // Caught per cell, so one unreadable text neither keeps the later samples from showing nor
    // lets an exception escape into Qt's event handling.
    try {
      Base64ToBitmap(samples[i], &picture);
    } catch (const std::exception&) {
      // Shown empty; the save reports the sample.
    }
    c.img_dish->setPixmap(QPixmap::fromImage(picture));
    SetRoundRegion(c.RPL_img, 20, 20);
    SetRoundRegion(c.RPL_Close, 30, 30);
    c.RPL_img->show();
    c.RPL_Close->show();
    // The cross and the picture are siblings that overlap, so the cross is put on top to stay
    // visible and clickable.
    c.RPL_Close->raise();
  }
}

void Tfrm_DishEdit::ShowTip(const QString& text) {
  lbl_Tips->setText(text);
  // Drawn now; a click meanwhile waits, so neither action can start again
  // inside the one that runs.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Tfrm_DishEdit::UpdateActions() {
  // Collect and Save clear the busy flag before they return, so calling this after them enables
  // the actions again.
  const bool idle = FEngine != nullptr && !FEditor->Busy();
  act_collect->setEnabled(idle);
  act_Save->setEnabled(idle);
}

void Tfrm_DishEdit::act_collectExecute() {
  // Repeats the test of UpdateActions for a call that doesn't come through the action.
  if (!FEngine || FEditor->Busy()) return;
  // Disabled before the run, because its first tip processes events and the buttons should already
  // be drawn as disabled then.
  act_collect->setEnabled(false);
  act_Save->setEnabled(false);
  QString error;
  const bool ok = FEditor->Collect(&error);
  // Redrawn after a failure too, since pictures taken before the error stay in the list.
  ShowCells();
  UpdateActions();
  // Shown last, when the cells and buttons behind the message are up to date. A capture the engine
  // merely declines brings no message, only the tip.
  if (!ok) FUi.MsgBox(error, QStringLiteral("提示"), MB_ICONERROR);
}

void Tfrm_DishEdit::act_SaveExecute() {
  if (!FEngine || FEditor->Busy()) return;
  act_collect->setEnabled(false);
  act_Save->setEnabled(false);
  QString error;
  // Saving doesn't change the sample list, so the cells need no redraw afterwards.
  const bool ok = FEditor->Save(&error);
  UpdateActions();
  if (!ok) FUi.MsgBox(error, QStringLiteral("提示"), MB_ICONERROR);
}

void Tfrm_DishEdit::ClearByHand(int number) {
  // Collect and Save walk the sample list while they are busy, and Remove has no check of its own,
  // so a change in mid-run is stopped here.
  if (FEditor->Busy()) return;
  FEditor->Remove(number);
  ShowCells();
}
