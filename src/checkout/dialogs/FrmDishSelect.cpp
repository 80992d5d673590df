/*
 * Lets the operator pick one of several candidate dishes and hands back its food identifier.
 * DishData carries the request in and the answer out: PickSimilarDish fills it before exec(),
 * FormShow turns it into panel contents through PlanDishPicker, and CollectClick overwrites it
 * with the chosen identifier. done() empties it for any result but Accepted, so the candidate list
 * is not mistaken for an answer. The constructor builds the panels once under fixed object names,
 * and FormShow finds them again by those names.
 */
#include "checkout/dialogs/FrmDishSelect.h"

#include "Public/AppRunClass.h"
#include "Public/GuiRoutines.h"
#include "checkout/dialogs/DialogParts.h"
#include "checkout/dialogs/DialogRules.h"
#include "datastore/Waress.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

namespace {

// The button itself carries its dish's identifier: FormShow writes this property and CollectClick
// reads it.
constexpr char kFoodIdProperty[] = "foodId";

// Used with "%.2d", which pads to two digits: 3 becomes "03". The constructor and FormShow must
// use the same formats, because the lookups by name are not checked for null.
QString Numbered(const char* format, int n) {
  return QString::asprintf(format, n);
}

}  // namespace

Tfrm_DishSelect::Tfrm_DishSelect(const Twaress* catalogue, QWidget* parent)
    : TfrmBase(parent), FCatalogue(catalogue) {
  // The given catalogue wins, then the run-time context's, then an empty one owned by this window.
  // FCatalogue is therefore not null when FormShow dereferences it.
  if (!FCatalogue) {
    if (AppRunClass && AppRunClass->FWaress) {
      FCatalogue = AppRunClass->FWaress.get();
    } else {
      FEmptyCatalogue = std::make_unique<Twaress>();
      FCatalogue = FEmptyCatalogue.get();
    }
  }
  setObjectName(QStringLiteral("frm_DishSelect"));
  setWindowTitle(QStringLiteral("相似菜品选择"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setModal(true);
  setWindowOpacity(220.0 / 255.0);
  resize(kDesignWidth, kDesignHeight);
  setStyleSheet(QStringLiteral("Tfrm_DishSelect { background: #10161f; }"));

  pnl_Main = new QFrame(this);
  pnl_Main->setObjectName(QStringLiteral("pnl_Main"));
  pnl_Main->setGeometry((kDesignWidth - 800) / 2, (kDesignHeight - 504) / 2, 800, 504);
  pnl_Main->setStyleSheet(
      QStringLiteral("#pnl_Main { background: #eef2f7; border-radius: 10px; }"));

  lbl_Title = MakeDialogLabel(pnl_Main, QStringLiteral("lbl_Title"), QRect(20, 14, 260, 44), 28,
                              QStringLiteral("#1d3f72"), Qt::AlignLeft | Qt::AlignVCenter, true);
  lbl_Title->setText(QStringLiteral("相似菜品 TOP5"));
  lbl_AllCount =
      MakeDialogLabel(pnl_Main, QStringLiteral("lbl_AllCount"), QRect(214, 14, 200, 44), 24,
                      QStringLiteral("#5f6b7a"), Qt::AlignLeft | Qt::AlignVCenter);

  // RPL_Dish has six places, so kDishPanelCount must not exceed six.
  for (int i = 0; i < kDishPanelCount; ++i) {
    const int n = i + 1;
    auto* panel = new QFrame(pnl_Main);
    RPL_Dish[i] = panel;
    panel->setObjectName(Numbered("RPL_Dish_%.2d", n));
    // Two columns 390 apart and rows 140 apart: i = 3 is column 1, row 1, so x = 410 and y = 214.
    panel->setGeometry(20 + (i % 2) * 390, 74 + (i / 2) * 140, 370, 110);
    panel->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid #c9d3df;"
                                        " border-radius: 8px; }")
                             .arg(panel->objectName()));
    const QString grey = QStringLiteral("#5f6b7a");
    const QString dark = QStringLiteral("#1f2933");
    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    MakeDialogLabel(panel, Numbered("lbl_name_%.2d", n), QRect(12, 8, 70, 30), 18, grey, left)
        ->setText(QStringLiteral("名称:"));
    MakeDialogLabel(panel, Numbered("lbl_price_%.2d", n), QRect(12, 40, 70, 30), 18, grey, left)
        ->setText(QStringLiteral("价格:"));
    MakeDialogLabel(panel, Numbered("lbl_similar_%.2d", n), QRect(12, 72, 70, 30), 18, grey, left)
        ->setText(QStringLiteral("相似度:"));
    MakeDialogLabel(panel, Numbered("lbl_dishname_%.2d", n), QRect(84, 8, 276, 30), 20, dark,
                    left, true);
    MakeDialogLabel(panel, Numbered("lbl_dishprice_%.2d", n), QRect(84, 40, 160, 30), 20,
                    QStringLiteral("#d9480f"), left, true);
    MakeDialogLabel(panel, Numbered("lbl_score_%.2d", n), QRect(84, 72, 160, 30), 20, dark, left);
    MakeDialogButton(panel, Numbered("btn_dish_%.2d", n), QRect(254, 54, 104, 46),
                     QStringLiteral("确认"), 20, QStringLiteral("#2f6fc4"));
  }
}

// Defined here because deleting the unique_ptr's Twaress needs the complete type, which the header
// only declares.
Tfrm_DishSelect::~Tfrm_DishSelect() = default;

void Tfrm_DishSelect::FormShow() {
  TfrmBase::FormShow();
  CenterFormOnMonitor(this, 0);
  const TDishPickerPlan plan = PlanDishPicker(DishData, *FCatalogue);
  if (plan.closeAtOnce) {
    // Cleared at once, so the input list is gone even before the queued reject() runs.
    DishData.clear();
    // After the show has finished, inside the dialog's own event loop.
    QTimer::singleShot(0, this, [this] { reject(); });
    return;
  }
  lbl_AllCount->setText(plan.count);
  for (int i = 0; i < kDishPanelCount; ++i) {
    const int n = i + 1;
    QFrame* panel = findChild<QFrame*>(Numbered("RPL_Dish_%.2d", n));
    auto* button = panel->findChild<QPushButton*>(Numbered("btn_dish_%.2d", n));
    // Drops the click connection of an earlier show; otherwise one click would run CollectClick
    // more than once.
    button->disconnect(this);
    // Fewer candidates than panels: the remaining panels are hidden, with their buttons left
    // unconnected.
    if (i >= static_cast<int>(plan.panels.size())) {
      panel->setVisible(false);
      continue;
    }
    const TDishPanelFill& fill = plan.panels[static_cast<size_t>(i)];
    panel->findChild<QLabel*>(Numbered("lbl_dishname_%.2d", n))->setText(fill.name);
    panel->findChild<QLabel*>(Numbered("lbl_dishprice_%.2d", n))->setText(fill.price);
    panel->findChild<QLabel*>(Numbered("lbl_score_%.2d", n))->setText(fill.score);
    button->setProperty(kFoodIdProperty, fill.foodId);
    connect(button, &QPushButton::clicked, this, [this, button] { CollectClick(button); });
    panel->setVisible(true);
  }
}

void Tfrm_DishSelect::CollectClick(QPushButton* button) {
  // The answer must be stored before accept(), whose done(Accepted) leaves DishData alone.
  DishData = button->property(kFoodIdProperty).toString();
  accept();
}

void Tfrm_DishSelect::mousePressEvent(QMouseEvent* event) {
  // Plain frames leave a mouse press unhandled and Qt passes it to the parent, so a press on a
  // dish panel beside its button arrives here too.
  event->accept();
  reject();
}

void Tfrm_DishSelect::done(int result) {
  // accept() and reject() both pass through here, which makes this the one place that guards the
  // answer.
  if (result != Accepted) DishData.clear();
  TfrmBase::done(result);
}

QString PickSimilarDish(QWidget* parent, const QString& candidates) {
  Tfrm_DishSelect picker(nullptr, parent);
  picker.DishData = candidates;
  picker.exec();
  return picker.DishData;
}
