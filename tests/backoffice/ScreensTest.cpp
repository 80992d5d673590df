// The back-office screens on the offscreen platform: what the operator sees
// and what a click does, against a real program folder, database and engine
// simulator.

#include "backoffice/BackOfficeScreens.h"
#include "backoffice/FrmDish.h"
#include "backoffice/FrmDishEdit.h"
#include "backoffice/FrmSum.h"
#include "backoffice/FrmSyn.h"
#include "backoffice/FrmSysSet.h"
#include "backoffice/ScreenParts.h"

#include "Public/LogUtils.h"
#include "Public/Pictures.h"
#include "datastore/SQLConnPool.h"
#include "engine/ConnEKTO.h"
#include "platform/SystemClock.h"
#include "platform/VideoInputs.h"
#include "platform/WorkerPool.h"
#include "shell/menu/FrmMain.h"
#include "shell/menu/PngButton.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <mutex>

#include "BackOfficeFixture.h"
#include "EktoSimHarness.h"
#include "SummaryFixture.h"

using nlohmann::json;

namespace {

using platform::TAutoStartOutcome;
using platform::TAutoStartResult;

// Answers as if the start entry had been removed, whatever is asked, so a save passes this step
// without calling the real setter.
TAutoStartOutcome Removed(bool) { return {TAutoStartResult::Removed, {}}; }

// Lines of the logs at every level, while alive.
class LogLines {
 public:
  // The sink captures this object, so the destructor has to take it out again before the lines and
  // the mutex are gone.
  LogLines() {
    SetDebugSink([this](QStringView line) {
      // Lets a line logged on another thread arrive while Has() is reading the list.
      std::lock_guard guard(lock_);
      lines_ << line.toString();
    });
  }
  ~LogLines() { ResetDebugSink(); }
  bool Has(const QString& part) {
    std::lock_guard guard(lock_);
    for (const QString& l : lines_) {
      if (l.contains(part)) return true;
    }
    return false;
  }

 private:
  std::mutex lock_;
  QStringList lines_;
};

// Gives a fixed camera list, so a stored camera index means the same on each machine: index 1 is
// the face camera.
class FixedCameras : public platform::IVideoInputs {
 public:
  std::vector<platform::TVideoInput> List() const override {
    return {{QStringLiteral("Tray camera"), "/dev/video0"},
            {QStringLiteral("Face camera"), "/dev/video2"}};
  }
};

// ---- settings ----

class SettingsScreen : public testing::Test {
 protected:
  // The settings and cameras are in place before the form is built, and the port list and start
  // setter are swapped before it is shown. What the form loads then comes from the test and not
  // from the machine.
  void Show(const QString& lines) {
    home.Settings(lines);
    home.context.SysDevEnum = std::make_shared<FixedCameras>();
    form = std::make_unique<TfrmSysSet>(ui);
    form->PortSource = [] {
      return QStringList{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")};
    };
    form->AutoRunSetter = Removed;
    form->show();
  }
  // Returns the raw bytes, so a test can compare the file before and after a save, line ends
  // included.
  QByteArray Ini() { return home.home.ReadBytes(QStringLiteral("SYSTEM.INI")); }

  // Members are destroyed in reverse order, so the form goes first, while the ui it was built with
  // and the home folder still exist.
  BackOfficeHome home;
  RecordingUi ui;
  std::unique_ptr<TfrmSysSet> form;
};

TEST_F(SettingsScreen, ShowsSystemIniAsItIsNow) {
  Show(
      QStringLiteral("sPosID=00042\nsReaderPort=/DEV/TTYUSB0\niTypeIndex=3\nbAutoRun=1\n"
                     "iRunDelay=45\niCardPort=5000\nfFaceRecScore=0.857\nfFaceSizeMin=180\n"
                     "bUseFace=1\nimPayType=1\niFaceRecCap=1\niPayMethod=0\nsShopId=S1\n"));
  EXPECT_EQ(form->RzEdit_PosID->text(), QStringLiteral("00042"));
  // The stored port is in capitals but the list has /dev/ttyUSB0: the match ignores case and the
  // list's own spelling is shown.
  EXPECT_EQ(form->cbb_Reader->currentText(), QStringLiteral("/dev/ttyUSB0"));
  // The stored index counts from 0 while the captions count from 1, so iTypeIndex=3 selects the
  // entry that begins with 04.
  EXPECT_EQ(form->cbb_Interface->currentText(), QStringLiteral("04.三方扣费机标准协议"));
  EXPECT_EQ(form->lbl_value_type->text(), QStringLiteral("3"));
  EXPECT_TRUE(form->rb_AutoRun->isChecked());
  EXPECT_EQ(form->RzNEd_Delay->value(), 45);
  EXPECT_EQ(form->edtCardPort->text(), QStringLiteral("5000"));
  // The score is shown with two decimals, so 0.857 is rounded up to 0.86.
  EXPECT_EQ(form->edt_Score->text(), QStringLiteral("0.86"));
  EXPECT_EQ(form->edt_FaceMin->text(), QStringLiteral("180"));
  EXPECT_EQ(form->cb_PayPay->currentText(), QStringLiteral("刷脸支付"));
  EXPECT_EQ(form->cbbCapture->count(), 2);
  EXPECT_EQ(form->cbbCapture->currentText(), QStringLiteral("Face camera"));
  // Gateway 0 has no shop number.
  EXPECT_TRUE(form->edt_shopId->text().isEmpty());
  // sShopId=S1 is in the settings, yet with iPayMethod=0 the field is both emptied and hidden.
  // isHidden() asks about the field itself; isVisible() would also be false when just a parent
  // page is hidden.
  EXPECT_TRUE(form->edt_shopId->isHidden());
  // Captions by number.
  EXPECT_EQ(form->PngBtn_BaseSet->text(), QStringLiteral("基本设置"));
  EXPECT_EQ(form->btn_PngBtn_Save->text(), QStringLiteral("保存"));
  EXPECT_EQ(form->lbl_PosID->text(), QStringLiteral("POS机编号"));
  EXPECT_EQ(form->lbl_DBServer->text(), QStringLiteral(" 数据库服务器"));
  EXPECT_EQ(form->lbl_applyId->text(), QStringLiteral("应用编号"));
  EXPECT_EQ(form->Rzpc_SYS->ActivePage(), 0);
  Snapshot(form.get(), QStringLiteral("settings-base"));
  form->Act_DataBase();
  // pc_Conn is a second set of pages with its own index, so the snapshot needs both the outer page
  // and this inner one switched.
  form->pc_Conn->SetActivePage(1);
  Snapshot(form.get(), QStringLiteral("settings-connections"));
  EXPECT_EQ(form->Rzpc_SYS->ActivePage(), 1);
}

// COM3 is not among the two ports PortSource gives, so nothing is selected. The save then stops at
// the check: one box, an unchanged file and a screen that stays open.
TEST_F(SettingsScreen, AReaderPortNotInTheListIsAskedFor) {
  Show(QStringLiteral("sReaderPort=COM3\n"));
  EXPECT_EQ(form->cbb_Reader->currentIndex(), -1);
  const QByteArray before = Ini();
  form->Act_SaveExecute();
  ASSERT_EQ(ui.boxes.size(), 1u);
  // Each failed check adds its own line end, in the order \n\r, so even a single message finishes
  // with one.
  EXPECT_EQ(ui.boxes[0].text, QStringLiteral("发卡器端口不允许为空\n\r"));
  EXPECT_EQ(ui.boxes[0].caption, QStringLiteral("提示"));
  EXPECT_EQ(Ini(), before);
  EXPECT_TRUE(form->isVisible());
}

// Four fields are made invalid at once. The messages are joined in a fixed order, terminal number,
// database user, reader port, payment method, and appear in one box instead of one box per
// failure.
TEST_F(SettingsScreen, EveryFailedCheckIsInOneBox) {
  Show(QStringLiteral("sReaderPort=/dev/ttyS0\n"));
  form->RzEdit_PosID->clear();
  form->RzEdit_DBLoginName->clear();
  form->cbb_Reader->setCurrentIndex(-1);
  form->cbb_method->setCurrentIndex(-1);
  form->Act_SaveExecute();
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, QStringLiteral("POS机编号不能为空\n\r数据库用户名不能为空\n\r"
                                             "发卡器端口不允许为空\n\r请选择扫码支付方式\n\r"));
}

TEST_F(SettingsScreen, TheIdInterfaceTicksTheOneCardBox) {
  Show(QStringLiteral("bUseYKT=0\n"));
  EXPECT_FALSE(form->cb_YKT->isChecked());
  // Index 2 comes twice, with 0 between, to show that the box is ticked again after it was cleared
  // and does not just keep its first state.
  for (const auto& [index, ticked] : {std::pair{2, true}, {0, false}, {2, true}, {3, false}}) {
    form->cbb_Interface->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), which Qt sends for a choice by the user, so the
    // test emits it to reach the handler.
    emit form->cbb_Interface->activated(index);
    EXPECT_EQ(form->cb_YKT->isChecked(), ticked) << index;
    EXPECT_EQ(form->lbl_value_type->text(), QString::number(index));
  }
}

TEST_F(SettingsScreen, NoChosenInterfaceShowsZeroAndLogsIt) {
  Show({});
  LogLines log;
  // Index -1 means no selection, so the current entry has no number to read. The handler falls
  // back to 0 and writes an error line instead of keeping the old number.
  form->cbb_Interface->setCurrentIndex(-1);
  form->cbb_InterfaceChange();
  EXPECT_EQ(form->lbl_value_type->text(), QStringLiteral("0"));
  EXPECT_TRUE(log.Has(QStringLiteral("[ERROR]:转换cbb_Interface.object值时出现问题")));
}

// Starts with gateway 1, where the shop number is shown and three captions have other words, then
// changes to 0. The captions switch back at once, and the save also clears the stored shop number,
// so SHOP-7 does not survive behind a hidden field.
TEST_F(SettingsScreen, GatewayOneToZeroEmptiesTheShopNumber) {
  Show(QStringLiteral("sReaderPort=/dev/ttyS0\niPayMethod=1\nsShopId=SHOP-7\n"));
  EXPECT_FALSE(form->edt_shopId->isHidden());
  EXPECT_EQ(form->edt_shopId->text(), QStringLiteral("SHOP-7"));
  EXPECT_EQ(form->lbl_applyId->text(), QStringLiteral("终 端 号"));
  EXPECT_EQ(form->lbl_signKey->text(), QStringLiteral(" 令  牌 "));
  EXPECT_EQ(form->lbl_shopId->text(), QStringLiteral("商 户 号"));
  form->cbb_method->setCurrentIndex(0);
  emit form->cbb_method->activated(0);
  EXPECT_TRUE(form->edt_shopId->isHidden());
  EXPECT_EQ(form->lbl_applyId->text(), QStringLiteral("应用编号"));
  EXPECT_EQ(form->lbl_signKey->text(), QStringLiteral("签名加密"));
  form->Act_SaveExecute();
  ASSERT_EQ(ui.Texts(), QStringList{QStringLiteral("参数保存成功")});
  EXPECT_TRUE(Ini().contains("iPayMethod=0"));
  // The key stays in the file with an empty value. Matching up to \r\n proves that nothing follows
  // the equals sign.
  EXPECT_TRUE(Ini().contains("sShopId=\r\n"));
  // The parameters held in memory have to agree with the file after a save.
  EXPECT_TRUE(home.context.Para()->sShopId.isEmpty());
}

// Text that is no number does not block the save. Each field has its own default: x becomes port
// 41489, a becomes score 0.8, and the empty field becomes a face size of 220. The default reaches
// both the parameters in memory and the file.
TEST_F(SettingsScreen, NumberFieldsThatAreNoNumbersFallBack) {
  Show(QStringLiteral("sReaderPort=/dev/ttyS0\n"));
  form->edtCardPort->setText(QStringLiteral("x"));
  form->edt_Score->setText(QStringLiteral("a"));
  form->edt_FaceMin->setText(QString());
  form->Act_SaveExecute();
  ASSERT_EQ(ui.Texts(), QStringList{QStringLiteral("参数保存成功")});
  const auto p = home.context.Para();
  EXPECT_EQ(p->iCardPort, 41489);
  EXPECT_DOUBLE_EQ(p->fFaceRecScore, 0.8);
  EXPECT_EQ(p->fFaceSizeMin, 220);
  EXPECT_TRUE(Ini().contains("iCardPort=41489"));
  // A successful save closes the dialog as accepted; after a failed one it stays open.
  EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(SettingsScreen, AReadOnlySystemIniKeepsTheScreenOpen) {
  Show(QStringLiteral("sReaderPort=/dev/ttyS0\n"));
  // Write permission is taken away after Show(), because the fixture itself has to write the
  // settings first.
  ASSERT_EQ(
      ::chmod(QFile::encodeName(home.home.File(QStringLiteral("SYSTEM.INI"))).constData(), 0444),
      0);
  form->RzEdit_PosID->setText(QStringLiteral("00077"));
  form->Act_SaveExecute();
  ASSERT_EQ(ui.Texts(), QStringList{QStringLiteral("参数保存失败")});
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(Ini().contains("00077"));
}

TEST_F(SettingsScreen, StartAtBootFollowsTheBoxAndAFailedWriteStopsTheSave) {
  Show(QStringLiteral("sReaderPort=/dev/ttyS0\nbAutoRun=0\n"));
  std::vector<bool> asked;
  // Replaces the setter that Show() installed with one that notes its argument and fails with a
  // message of its own.
  form->AutoRunSetter = [&](bool on) {
    asked.push_back(on);
    return TAutoStartOutcome{TAutoStartResult::WriteFailed, QStringLiteral("无法写入开机启动项 x")};
  };
  const QByteArray before = Ini();
  form->rb_AutoRun->setChecked(true);
  form->Act_SaveExecute();
  // The setter is called once, with the state of the box.
  EXPECT_EQ(asked, std::vector<bool>{true});
  EXPECT_EQ(ui.Texts(), QStringList{QStringLiteral("无法写入开机启动项 x")});
  // The file is unchanged although the save had begun, so the start entry has to be dealt with
  // before SYSTEM.INI is written.
  EXPECT_EQ(Ini(), before);
  EXPECT_TRUE(form->isVisible());
}

// ---- summary ----

class SummaryScreen : public testing::Test {
 protected:
  // The terminal number set here decides which of the fixture's trades count as this terminal's
  // own.
  void SetUp() override {
    home.Settings(QStringLiteral("sPosID=00001\n"));
    FillSummaryFixture(home.home);
  }
  void Show(QDate today) {
    form = std::make_unique<TfrmSum>(ui, home.context.FPool);
    // The date is fixed before show(), since showing the form already runs the first queries.
    form->Today = [today] { return today; };
    form->show();
  }
  static std::vector<TSumRow> Rows(const TSumModel* model) { return model->Rows(); }
  QString Cell(const TSumModel* model, int row, int column) {
    // Reads the text the grid would display, so the formatting of amounts is tested along with the
    // values.
    return model->data(model->index(row, column)).toString();
  }
  // A tab counts as chosen when both colours match, so a change to just one of them is noticed.
  bool Chosen(int tab) {
    const TClickPanel* t = form->Tabs[static_cast<size_t>(tab)];
    return t->Background() == TfrmSum::kChosenBackground && t->TextColor() == TfrmSum::kChosenText;
  }

  BackOfficeHome home;
  RecordingUi ui;
  std::unique_ptr<TfrmSum> form;
};

TEST_F(SummaryScreen, OpensOnTodayAndAWeekTabShowsTheWeek) {
  Show(QDate(2021, 4, 8));
  EXPECT_EQ(form->Period(), kSumToday);
  EXPECT_TRUE(Chosen(0));
  EXPECT_FALSE(Chosen(3));
  // Today: a and b at breakfast for this terminal; j at lunch elsewhere.
  ASSERT_EQ(Rows(form->qryExcute).size(), 3u);
  EXPECT_EQ(Rows(form->qryExcute)[0].consTimes, 2);
  EXPECT_EQ(Rows(form->qryExcute2)[1].consTimes, 1);
  EXPECT_EQ(form->Tabs[0]->text(), QStringLiteral("今 天"));
  EXPECT_EQ(form->lbl_Mine->text(), QStringLiteral("       本机营业情况"));
  EXPECT_EQ(form->HeadAll[4]->text(), QStringLiteral("营业总额"));

  // Calls the click handler directly with the panel as sender, as a click on the tab would.
  form->RzPanel8Click(form->Tabs[3]);
  EXPECT_EQ(form->Period(), kSumWeek);
  EXPECT_TRUE(Chosen(3));
  EXPECT_FALSE(Chosen(0));
  EXPECT_EQ(Rows(form->qryExcute), SummaryDb::WeekMine());
  EXPECT_EQ(Rows(form->qryExcute2), SummaryDb::WeekAll());
  // Row 3 is the totals row, one past the three meals at 0 to 2.
  EXPECT_EQ(Cell(form->qryExcute2, 3, 0), QStringLiteral("合计"));
  EXPECT_EQ(Cell(form->qryExcute2, 3, 4), QStringLiteral("65.50"));
  // The columns take their widths from the first header panel.
  const int w = form->HeadMine[0]->width();
  // The first column gives up 20 pixels and the third gains them, so the two together still take
  // twice the panel's width.
  EXPECT_EQ(form->grddata->columnWidth(0), w - 20);
  EXPECT_EQ(form->grddata->columnWidth(2), w + 20);
  EXPECT_EQ(form->grdData2->columnWidth(3), w);
  Snapshot(form.get(), QStringLiteral("summary"));
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(SummaryScreen, TheChosenTabQueriesAgainWithoutRecolouring) {
  Show(QDate(2021, 4, 8));
  form->Tabs[0]->SetColors(Qt::red, Qt::blue);  // marks any recolouring
  home.home.Exec(
      {"insert into T_C_TotalRec (fKey, fPOSCode, fMoneySum, fMoneyCons, fConsTime, "
       "fSign) values ('n', '00001', 1, 1, '2021-04-08 07:00:00.000', 1)"});
  // Tab 0 is already chosen. The trade added at 07:00 raises breakfast from 2 to 3, which proves a
  // new query, while the red background proves that the colours were left alone.
  form->RzPanel8Click(form->Tabs[0]);
  EXPECT_EQ(Rows(form->qryExcute)[0].consTimes, 3);
  EXPECT_EQ(form->Tabs[0]->Background(), QColor(Qt::red));
  home.home.Exec(
      {"insert into T_C_TotalRec (fKey, fPOSCode, fMoneySum, fMoneyCons, fConsTime, "
       "fSign) values ('o', '00001', 1, 1, '2021-04-08 07:30:00.000', 1)"});
  // The refresh button follows the same path for the current period: one more trade makes 4, and
  // the colours stay.
  form->PngBtn_RefreshClick();
  EXPECT_EQ(Rows(form->qryExcute)[0].consTimes, 4);
  EXPECT_EQ(form->Tabs[0]->Background(), QColor(Qt::red));
}

// Without trades the meals still have their rows, so the grid keeps 3 + 1 rows. The totals appear
// as 0 and 0.00 and not as blanks.
TEST_F(SummaryScreen, APeriodWithoutTradesShowsZeroTotals) {
  Show(QDate(2021, 5, 20));
  EXPECT_EQ(form->qryExcute->rowCount(), 4);
  EXPECT_EQ(Cell(form->qryExcute, 3, 0), QStringLiteral("合计"));
  EXPECT_EQ(Cell(form->qryExcute, 3, 1), QStringLiteral("0"));
  EXPECT_EQ(Cell(form->qryExcute, 3, 2), QStringLiteral("0.00"));
  EXPECT_EQ(Cell(form->qryExcute2, 3, 4), QStringLiteral("0.00"));
}

TEST_F(SummaryScreen, AQuoteInTheTerminalNumberIsCountedAsItsTrades) {
  // Replaces the terminal number from SetUp(). The INI file holds the quote as it is, while the
  // SQL literal below doubles it, so both mean 0'1.
  home.Settings(QStringLiteral("sPosID=0'1\n"));
  home.home.Exec(
      {"insert into T_C_TotalRec (fKey, fPOSCode, fMoneySum, fMoneyCons, fConsTime, "
       "fSign) values ('q', '0''1', 2.5, 2.5, '2021-04-08 12:00:00.000', 1)"});
  Show(QDate(2021, 4, 8));
  EXPECT_EQ(Rows(form->qryExcute)[1].consTimes, 1);
  // The fixture's two breakfast trades belong to 00001. A zero here shows that the quote did not
  // widen the condition to other terminals.
  EXPECT_EQ(Rows(form->qryExcute)[0].consTimes, 0);
}

TEST_F(SummaryScreen, WithoutADatabaseNothingIsQueried) {
  // A null pool is allowed: the form opens with no period chosen, runs no query and reports no
  // error.
  form = std::make_unique<TfrmSum>(ui, nullptr);
  EXPECT_EQ(form->Period(), kSumNone);
  form->show();
  EXPECT_TRUE(Rows(form->qryExcute).empty());
  EXPECT_TRUE(Rows(form->qryExcute2).empty());
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(SummaryScreen, AFailedQueryIsShownAndItsGridStaysEmpty) {
  home.home.Exec({"drop table T_B_MealSet"});
  Show(QDate(2021, 4, 8));
  // Each of the two grids has its own query, so the dropped table gives two boxes. The second
  // query still runs after the first has failed.
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_TRUE(ui.boxes[0].text.contains(QStringLiteral("T_B_MealSet")))
      << ui.boxes[0].text.toStdString();
  // With no meals loaded, the totals row is the one row left.
  EXPECT_EQ(form->qryExcute->rowCount(), 1);
  EXPECT_EQ(form->qryExcute2->rowCount(), 1);
}

// ---- dish list ----

class DishScreen : public testing::Test {
 protected:
  void Show(int dishes) {
    home.Settings(QStringLiteral("sDishCollectPath=%1\n").arg(Folder()));
    home.ArrangeLunchDishes(dishes);
    Open();
  }
  void Open() {
    form = std::make_unique<TfrmDish>(ui, nullptr);
    // Fixes the clock to a Friday, so the filters for today and tomorrow do not depend on the day
    // the test runs.
    form->List().SetNow(BackOfficeHome::Friday);
    // Records the dish ID instead of opening the modal editor, which would block the test.
    form->OpenEditor = [this](const QString& id) { opened << id; };
    form->show();
  }
  // The trailing slash matters: file names are appended to this path directly.
  QString Folder() { return home.home.File(QStringLiteral("Pic/dish/")); }
  int VisibleCells() {
    int n = 0;
    // isVisibleTo() tells whether the cell would show with the form, so the count does not depend
    // on the form being on screen.
    for (const auto& c : form->Cells) n += c.RPL_Dish->isVisibleTo(form.get()) ? 1 : 0;
    return n;
  }

  BackOfficeHome home;
  RecordingUi ui;
  std::unique_ptr<TfrmDish> form;
  QStringList opened;
};

// A page has 16 cells, so lastPageCells is dishes - (pages - 1) * 16: for 33 dishes on 3 pages
// that is 33 - 32 = 1.
struct ListCase {
  int dishes;
  int pages;
  int lastPageCells;
};

class DishScreenPages : public DishScreen, public testing::WithParamInterface<ListCase> {};

TEST_P(DishScreenPages, PagesThroughTheArrangedDishes) {
  const ListCase& c = GetParam();
  Show(c.dishes);
  EXPECT_EQ(form->lbl_AllCount->text(), QString::number(c.dishes));
  EXPECT_EQ(form->PageCount(), c.pages);
  // The first page is full as soon as there is a second one. With a single page it is also the
  // last, and with none no cell shows.
  EXPECT_EQ(VisibleCells(), c.pages == 0 ? 0 : (c.pages == 1 ? c.lastPageCells : 16));
  EXPECT_FALSE(form->btn_Previous->isEnabled());
  EXPECT_EQ(form->btn_next->isEnabled(), c.pages > 1);
  for (int p = 2; p <= c.pages; ++p) {
    ASSERT_TRUE(form->btn_next->isEnabled());
    form->btn_next->click();
    EXPECT_EQ(form->Page(), p);
    // This button carries the current page number, so its caption has to move with each step.
    EXPECT_EQ(form->btn6->text(), QString::number(p));
    EXPECT_TRUE(form->btn_Previous->isEnabled());
  }
  if (c.pages > 1) {
    EXPECT_EQ(VisibleCells(), c.lastPageCells);
  }
  EXPECT_FALSE(form->btn_next->isEnabled());
  // A page outside the list changes nothing.
  const int page = form->Page();
  form->ShowPage(c.pages + 1);
  EXPECT_EQ(form->Page(), page);
  // The page number stays but the cells are hidden. With 17 dishes, asking for page 3 leaves
  // Page() at 2 and shows no cell.
  EXPECT_EQ(VisibleCells(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, DishScreenPages,
                         testing::Values(ListCase{0, 0, 0}, ListCase{16, 1, 16}, ListCase{17, 2, 1},
                                         ListCase{33, 3, 1}));

TEST_F(DishScreen, ACellShowsTheDishAndItsCollectButtonOpensTheEditor) {
  Show(2);
  QDir().mkpath(Folder());
  QImage red(4, 4, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(Folder() + QStringLiteral("D002.bmp"), "BMP"));
  // The picture was saved after the list had been shown, so it takes a reload to appear. D001 has
  // no file, and its cell stays without a picture.
  form->Act_Load();
  const auto& second = form->Cells[1];
  EXPECT_EQ(second.lbl_dishname->text(), QStringLiteral("菜2"));
  EXPECT_EQ(second.lbl_dishprice->text(), QStringLiteral("￥2.50"));
  EXPECT_FALSE(second.img_dish->pixmap().isNull());
  EXPECT_TRUE(form->Cells[0].img_dish->pixmap().isNull());
  second.btn_dish->click();
  EXPECT_EQ(opened, QStringList{QStringLiteral("D002")});
}

TEST_F(DishScreen, FiltersAreDrawnAsChosenAndReload) {
  Show(3);
  EXPECT_EQ(form->pb_dc[0]->Background(), TfrmDish::kChosenFace);
  EXPECT_EQ(form->pb_mc[0]->Background(), TfrmDish::kChosenFace);
  // The signal is emitted with the panel's own number, which the form takes as the filter.
  emit form->pb_mc[1]->clicked(1);  // breakfast: nothing arranged
  EXPECT_EQ(form->MealFilter(), 1);
  EXPECT_EQ(form->pb_mc[1]->Background(), TfrmDish::kChosenFace);
  EXPECT_EQ(form->pb_mc[0]->Background(), TfrmDish::kOtherFace);
  EXPECT_EQ(form->lbl_AllCount->text(), QStringLiteral("0"));
  EXPECT_EQ(VisibleCells(), 0);
  emit form->pb_mc[2]->clicked(2);  // lunch
  // Both filters apply together: lunch today finds the 3 arranged dishes, and changing just the
  // day to tomorrow finds none.
  emit form->pb_dc[1]->clicked(1);  // today
  EXPECT_EQ(form->lbl_AllCount->text(), QStringLiteral("3"));
  emit form->pb_dc[2]->clicked(2);  // tomorrow: Saturday has nothing
  EXPECT_EQ(form->lbl_AllCount->text(), QStringLiteral("0"));
}

TEST_F(DishScreen, TheSampleCatalogueFillsItsPages) {
  QFile script(TestSourceDir() + QStringLiteral("/../scripts/sample-catalogue.sql"));
  ASSERT_TRUE(script.open(QIODevice::ReadOnly));
  QStringList inserts;
  for (const QString& line : QString::fromUtf8(script.readAll()).split(u'\n')) {
    // Keeps just lines that begin with INSERT, so each insert in the script has to stand on a
    // single line to be run whole.
    if (line.startsWith(QStringLiteral("INSERT"))) inserts << line;
  }
  home.home.Exec(inserts);
  home.Settings(QStringLiteral("sDishCollectPath=%1\n").arg(Folder()));
  // The rows went straight into the database, so they have to be loaded into memory before the
  // form can list them.
  ASSERT_TRUE(home.context.LoadDataFromDB());
  Open();
  // More than 16 dishes are needed for the next check, which expects a full first page.
  ASSERT_GT(form->List().Count(), 16);
  EXPECT_EQ(VisibleCells(), 16);
  EXPECT_EQ(form->lbl_AllCount->text(), QString::number(form->List().Count()));
  Snapshot(form.get(), QStringLiteral("dish-list"));
}

// ---- sample editor ----

class EditorScreen : public testing::Test {
 protected:
  void SetUp() override {
    // The simulator has to be running first, because the engine client is built with its port.
    ASSERT_TRUE(sim.Started());
    engine = std::make_unique<TEKTO>(sim.Port(), &pool);
    folder = home.home.File(QStringLiteral("Pic/dish/"));
    ASSERT_TRUE(QDir().mkpath(folder));
    home.Settings(QStringLiteral("sDishCollectPath=%1\n").arg(folder));
    home.ArrangeLunchDishes(3);
  }
  void TearDown() override {
    // The form holds a plain pointer to the engine, so it has to go first. The engine follows
    // while the pool and simulator it uses are still alive.
    form.reset();
    engine.reset();
  }
  void Open(const QString& id) {
    form = std::make_unique<Tfrm_DishEdit>(ui, engine.get());
    // Set before show(), because showing the form loads the dish with this ID.
    form->DishID = id;
    form->show();
  }
  int VisibleCells() {
    int n = 0;
    for (const auto& c : form->Cells) {
      const bool picture = c.RPL_img->isVisibleTo(form.get());
      // A sample's picture and its close button have to appear and vanish together; this is
      // checked for each cell on each count.
      EXPECT_EQ(picture, c.RPL_Close->isVisibleTo(form.get()));
      n += picture ? 1 : 0;
    }
    return n;
  }
  int Requests(const std::string& path) {
    int n = 0;
    // rfind(path, 0) == 0 tests for a prefix, so a request with more text after the given path is
    // counted too.
    for (const json& r : sim.Requests()) n += r["path"].get<std::string>().rfind(path, 0) == 0;
    return n;
  }

  EktoSim sim;
  platform::WorkerPool pool{1};
  std::unique_ptr<TEKTO> engine;
  BackOfficeHome home;
  RecordingUi ui;
  QString folder;
  std::unique_ptr<Tfrm_DishEdit> form;
};

TEST_F(EditorScreen, CollectsThreeSamplesRemovesOneAndSaves) {
  Open(QStringLiteral("D002"));
  EXPECT_EQ(form->lbl_DishID->text(), QStringLiteral("D002"));
  EXPECT_EQ(form->lbl_DishName->text(), QStringLiteral("菜2"));
  EXPECT_EQ(form->lbl_dishprice->text(), QStringLiteral("2.50"));
  EXPECT_EQ(VisibleCells(), 0);
  form->act_collect->trigger();
  EXPECT_EQ(VisibleCells(), 3);
  EXPECT_EQ(form->lbl_Tips->text(), QStringLiteral("采集成功，数量:3"));
  EXPECT_FALSE(form->Cells[0].img_dish->pixmap().isNull());
  Snapshot(form.get(), QStringLiteral("dish-editor"));
  // The signal carries a number counted from 1 while Cells counts from 0, so this removes the
  // second sample.
  emit form->Cells[1].img_Close->clicked(2);
  EXPECT_EQ(VisibleCells(), 2);
  form->act_Save->trigger();
  EXPECT_EQ(form->lbl_Tips->text(), QStringLiteral("菜品[D002:菜2]保存成功"));
  // The remaining samples are numbered without a gap: samples 1 and 3 are saved as _01 and _02,
  // and no _03 is written.
  EXPECT_TRUE(QFile::exists(folder + QStringLiteral("D002_02.bmp")));
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("D002_03.bmp")));
  // The engine has to hold the same two samples as the folder.
  EXPECT_EQ(sim.Get("/sim/foods")["foods"]["guid-D002"].size(), 2u);
  EXPECT_TRUE(form->act_collect->isEnabled());
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(EditorScreen, NoClickGetsInWhileACollectRuns) {
  Open(QStringLiteral("D001"));
  std::vector<bool> enabled;
  // Runs while the tip is drawn, in the middle of the collect.
  QTimer::singleShot(0, form.get(), [&] {
    // The timer fires when the collect first lets events through, so these values are taken before
    // the collect has returned.
    enabled.push_back(form->act_collect->isEnabled());
    enabled.push_back(form->btn_Save->isEnabled());
    // trigger() does nothing on a disabled action, so neither call may lead to a request.
    form->act_collect->trigger();
    form->act_Save->trigger();
  });
  form->act_collect->trigger();
  // Also proves that the timer ran during the collect: otherwise the list would still be empty
  // here.
  EXPECT_EQ(enabled, (std::vector<bool>{false, false}));
  EXPECT_EQ(Requests("/api/v1/food/collect"), 1);
  EXPECT_EQ(Requests("/api/v1/food/upsert"), 0);
  EXPECT_TRUE(form->act_collect->isEnabled());
}

TEST_F(EditorScreen, AnEngineErrorIsShownAndTheActionsComeBack) {
  Open(QStringLiteral("D001"));
  // Overrides part of the simulator's picture answer after the editor is open, so the collect
  // reaches the engine and then fails on what comes back.
  sim.SetKnobs({{"img", {{"merge", {{"result", {{"data", "bm90IGEganBlZw=="}}}}}}}});
  form->act_collect->trigger();
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(form->lbl_Tips->text(), QStringLiteral("采集失败"));
  // Both actions are disabled during a collect, so the failing path has to enable them again, or
  // the operator could not retry.
  EXPECT_TRUE(form->act_collect->isEnabled());
  EXPECT_TRUE(form->act_Save->isEnabled());
}

// The ID is used in sample file names, and ../x would lead out of the dish folder. The editor
// reports it once on opening, and a later save sends nothing to the engine.
TEST_F(EditorScreen, AnIdThatNamesNoFileIsRefusedWithAMessage) {
  home.home.Exec(
      {"insert into T_B_Dish (fDishID, fDishName, fDishPrice, fGuid) values "
       "('../x', '坏', 1, 'g-x')"});
  ASSERT_TRUE(home.context.LoadDataFromDB());
  Open(QStringLiteral("../x"));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_TRUE(ui.boxes[0].text.contains(QStringLiteral("../x")));
  form->act_Save->trigger();
  EXPECT_EQ(Requests("/api/v1/food/upsert"), 0);
}

// Unlike an ID that cannot name a file, an unknown one gives no message: the fields stay empty,
// and saving does nothing.
TEST_F(EditorScreen, AnUnknownDishLeavesTheEditorEmpty) {
  Open(QStringLiteral("NOPE"));
  EXPECT_TRUE(form->lbl_DishName->text().isEmpty());
  form->act_Save->trigger();
  EXPECT_EQ(Requests("/api/v1/food/upsert"), 0);
  EXPECT_TRUE(ui.boxes.empty());
}

// ---- time synchronisation ----

TEST(TimeSyncScreen, OpenedDirectlyItRunsAndGivesTheButtonBack) {
  BackOfficeHome home;
  const TDateTime server = *EncodeDateTime({2024, 3, 1, 12, 0, 0, 0});
  std::vector<bool> buttonDuringRun;
  // The reader below needs the form that it is being passed to, so it goes through this pointer.
  // It is set right after construction, before the click that starts the run.
  Tfrm_Syn* self = nullptr;
  // The first function supplies the server's time and reports success. The second returns a time 3
  // seconds later, written as 3/86400 because a TDateTime counts in days.
  Tfrm_Syn form(TTimeSync(
      [&](TDateTime& t) {
        buttonDuringRun.push_back(self->PngBtn_Syn->isEnabled());
        t = server;
        return true;
      },
      [&] { return server + 3.0 / 86400; }));
  self = &form;
  form.show();
  EXPECT_EQ(form.lbl_T->text(), QStringLiteral("0%"));
  EXPECT_EQ(form.lbl_D->text(), QStringLiteral("0%"));
  EXPECT_TRUE(form.PngBtn_Syn->isEnabled());
  form.PngBtn_Syn->click();
  // One entry means one read of the server time, and false means the button was disabled
  // meanwhile, so a second click could not start another run.
  EXPECT_EQ(buttonDuringRun, std::vector<bool>{false});
  EXPECT_EQ(form.rzprgrsbr_T->value(), 100);
  EXPECT_EQ(form.rzprgrsbr_D->value(), 100);
  EXPECT_EQ(form.lbl_T->text(), QStringLiteral("100%"));
  EXPECT_EQ(form.lbl_D->text(), QStringLiteral("100%"));
  EXPECT_EQ(form.lbl_Info->text(), QStringLiteral("时间同步完成..."));
  EXPECT_TRUE(form.PngBtn_Syn->isEnabled());
  Snapshot(&form, QStringLiteral("time-sync"));
}

TEST(TimeSyncScreen, AFailedReadIsSaidAndTheBarsStillFill) {
  // The reader reports failure and leaves its argument alone. The run still goes to its end, so
  // the bars are full and the button is usable, and the label alone tells of the failure.
  Tfrm_Syn form(TTimeSync([](TDateTime&) { return false; }));
  form.show();
  form.PngBtn_Syn->click();
  EXPECT_EQ(form.lbl_Info->text(), QStringLiteral("时间同步失败：无法读取服务器时间"));
  EXPECT_EQ(form.lbl_D->text(), QStringLiteral("100%"));
  EXPECT_TRUE(form.PngBtn_Syn->isEnabled());
}

// ---- the main menu ----

// Closes the next modal window that opens and records its class.
class ModalCloser {
 public:
  // A modal dialog runs its own event loop inside trigger(), where this timer keeps firing.
  // Closing the window from here is what lets trigger() return.
  ModalCloser() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        opened << QString::fromLatin1(w->metaObject()->className());
        w->close();
      }
    });
    timer_.start();
  }
  QStringList opened;

 private:
  QTimer timer_;
};

TEST(MainMenuButtons, EachEnabledButtonOpensItsScreen) {
  EktoSim sim;
  ASSERT_TRUE(sim.Started());
  BackOfficeHome home;
  home.home.WriteBytes(QStringLiteral("bin/engine"), "#!/bin/sh\nexit 0\n");
  QFile::setPermissions(home.home.File(QStringLiteral("bin/engine")),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  home.Settings(QStringLiteral("bDishCollection=1\nsEKTOPath=%1\n")
                    .arg(home.home.File(QStringLiteral("bin/engine"))));
  // The worker pool comes before the engine module, and the screens are handed in before the menu
  // is built. The end of the test takes these down in reverse.
  platform::InitWorkerPool();
  InitEngineModule(sim.Port());
  EktoClient->MenuPort = 0;
  HandInBackOfficeScreens(MainMenuScreens());
  {
    TfrmMain menu;
    menu.show();
    // The dish button becomes enabled some time after the menu is shown, so the test processes
    // events for up to 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.Act_Default->isEnabled(); }, 20000));
    EXPECT_TRUE(menu.Act_SYS->isEnabled());
    EXPECT_TRUE(menu.Act_Sum->isEnabled());
    // The time synchronisation stays closed to the operator.
    EXPECT_FALSE(menu.Act_Comm->isEnabled());
    const std::pair<QAction*, QString> buttons[] = {{menu.Act_SYS, QStringLiteral("TfrmSysSet")},
                                                    {menu.Act_Sum, QStringLiteral("TfrmSum")},
                                                    {menu.Act_Default, QStringLiteral("TfrmDish")}};
    for (const auto& [action, screen] : buttons) {
      // A new closer for each button, so its list holds just the windows that this button opened.
      ModalCloser closer;
      action->trigger();
      EXPECT_EQ(closer.opened, QStringList{screen});
    }
  }
  // The menu has been destroyed with its scope by now. The screens are emptied because they
  // outlive this test and would otherwise reach later ones.
  MainMenuScreens() = {};
  FinalizeEngineModule();
  platform::FinalizeWorkerPool();
}

}  // namespace
