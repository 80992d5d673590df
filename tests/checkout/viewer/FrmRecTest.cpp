// The trade record viewer on the offscreen platform over a SQLite program
// folder: what it shows when it opens, a click on a trade, the refresh and
// the return button, the shipped captions and pictures, and its picture at
// 1366 x 768 (saved to VELMORA_SCREENSHOT_DIR when that is set).
#include "checkout/viewer/FrmRec.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>

#include "Public/AppRunClass.h"
#include "ViewerFixture.h"
#include "shell/menu/PngButton.h"
#include "shell/support/Screens.h"

namespace {

// Gives each test a program folder with the shipped resources, a database of trades and a run
// context loaded from them. SetUp writes the files before the context loads them, and publishes
// the context through AppRunClass last, once its pool and catalogue are in place.
class TradeViewer : public testing::Test {
 protected:
  void SetUp() override {
    // The shipped language file and skin pictures.
    const QString from = QStringLiteral(VELMORA_SOURCE_DIR "/resources/");
    for (const QString& folder : {QStringLiteral("Language"), QStringLiteral("Png")}) {
      QDirIterator it(from + folder, QDir::Files, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Keeps the path below resources/, because `from` ends with a slash: resources/Png/a.png
        // is written as Png/a.png in the test's folder.
        home.WriteBytes(f.fileName().mid(from.size()), f.readAll());
      }
    }
    // The terminal number decides whose trades the viewer lists; 00001 is the one FillTrades gives
    // its fifteen signed trades.
    home.WriteGbk(QStringLiteral("SYSTEM.INI"), QStringLiteral("[SYSTEM]\nsPosID=00001\n"));
    ASSERT_TRUE(context.LoadSysPara());
    ASSERT_TRUE(context.LoadLanguage());
    context.FPool = home.MakePool();
    context.FWaress = std::make_shared<Twaress>();
    FillCatalogue(*context.FWaress);
    FillTrades(home);
    AppRunClass = &context;
  }
  // The global points at a member of the fixture, so it is cleared before that member is
  // destroyed.
  void TearDown() override { AppRunClass = nullptr; }

  // Opens the viewer as the checkout does and runs `act` on it; a viewer
  // still open a while later is closed as a failure.
  void Visit(std::function<void(TfrmRec&)> act) {
    // Queued before the viewer opens, because ShowTradeRecords returns only after the viewer is
    // closed; the timer fires inside the viewer's own event loop. So `act` has to close the viewer
    // itself, or the test waits for the 20 second limit.
    QTimer::singleShot(0, qApp, [act] {
      // The QPointer turns null when the viewer is deleted, which the later timer relies on: it
      // usually fires long after the viewer has gone, if at all.
      QPointer<TfrmRec> viewer = qobject_cast<TfrmRec*>(QApplication::activeModalWidget());
      ASSERT_TRUE(viewer) << "the viewer is not open";
      act(*viewer);
      QTimer::singleShot(20000, qApp, [viewer] {
        if (viewer && viewer->isVisible()) {
          ADD_FAILURE() << "the viewer stayed open";
          viewer->close();
        }
      });
    });
    ShowTradeRecords(nullptr);
  }

  // Declared before the context, so it is destroyed after it and the folder outlives the pool the
  // context holds.
  DbHome home;
  TAppRunClass context;
};

// Needs an item in every cell of the column, since the item is used without a null check; an empty
// list gives an empty result.
QStringList Column(const QTableWidget* list, int column) {
  QStringList cells;
  for (int r = 0; r < list->rowCount(); ++r) cells << list->item(r, column)->text();
  return cells;
}

QStringList Headers(const QTableWidget* list) {
  QStringList captions;
  for (int c = 0; c < list->columnCount(); ++c) captions << list->horizontalHeaderItem(c)->text();
  return captions;
}

TEST_F(TradeViewer, OpensOnTheNewestTradesWithTheFirstOnesDetails) {
  Visit([&](TfrmRec& v) {
    EXPECT_EQ(v.windowTitle(), QStringLiteral("流水查询"));
    // Of the fifteen signed trades only the ten newest are listed, 15 down to 6, so row 9 holds
    // trade 6.
    EXPECT_EQ(v.RzLV_Total->rowCount(), 10);
    EXPECT_EQ(v.RzLV_Total->item(0, 0)->text(), KeyOf(15));
    EXPECT_EQ(v.RzLV_Total->item(9, 0)->text(), KeyOf(6));
    EXPECT_EQ(v.RzLV_Total->item(0, 1)->text(), QStringLiteral("15.50"));
    EXPECT_EQ(v.RzLV_Total->item(0, 4)->text(), QStringLiteral("√"));
    EXPECT_TRUE(v.RzLV_Total->item(0, 0)->isSelected());
    // Trade 15 has three detail lines, so its key appears three times. Their names cover a dish in
    // the catalogue, a line with an empty dish code and a code, 999, that no dish has.
    EXPECT_EQ(Column(v.RzLV_Detail, 0), QStringList(3, KeyOf(15)));
    EXPECT_EQ(Column(v.RzLV_Detail, 2),
              (QStringList{QStringLiteral("红烧肉"), QStringLiteral("自由输入"), QString()}));
    EXPECT_EQ(Column(v.RzLV_Detail, 3),
              (QStringList{QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")}));
    // The lists are for reading only.
    EXPECT_EQ(v.RzLV_Total->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(v.RzLV_Total->selectionBehavior(), QAbstractItemView::SelectRows);
    v.close();
  });
}

TEST_F(TradeViewer, CaptionsAndPicturesAreTheShippedOnes) {
  Visit([&](TfrmRec& v) {
    // Fails on an empty text as well, since a missing entry could otherwise match an equally empty
    // caption and pass.
    const auto text = [&](int n) {
      EXPECT_FALSE(context.GetLagDisplay(0, n).isEmpty()) << "text " << n << " is missing";
      return context.GetLagDisplay(0, n);
    };
    EXPECT_EQ(Headers(v.RzLV_Total), (QStringList{text(27), text(139), text(26), text(140), text(141)}));
    EXPECT_EQ(Headers(v.RzLV_Detail), (QStringList{text(27), text(142), text(143), text(30), text(144)}));
    EXPECT_EQ(v.PngBtn_Refresh->text(), text(158));
    EXPECT_EQ(v.PngBtn_Exit->text(), text(11));
    EXPECT_FALSE(v.PngBtn_Exit->Picture().isNull());
    EXPECT_FALSE(v.PngBtn_Refresh->Picture().isNull());
    EXPECT_FALSE(v.img_Header->pixmap().isNull());
    EXPECT_FALSE(v.img_bg->pixmap().isNull());
    // Column widths at scale 1, the trade list first and the detail list second. The expected
    // value rounds halves to the even number: at a scale of 0.75, 342 becomes 256.5 and then 256,
    // not 257.
    const int widths[2][5] = {{320, 160, 160, 300, 340}, {320, 260, 260, 100, 342}};
    for (int c = 0; c < 5; ++c) {
      EXPECT_EQ(v.RzLV_Total->columnWidth(c), RoundHalfEven(widths[0][c] * v.FScaleX)) << c;
      EXPECT_EQ(v.RzLV_Detail->columnWidth(c), RoundHalfEven(widths[1][c] * v.FScaleX)) << c;
    }
    v.close();
  });
}

TEST_F(TradeViewer, AClickOnATradeShowsItsDetailsAndRefreshKeepsThem) {
  Visit([&](TfrmRec& v) {
    // Trade 13, the third row.
    const QRect third = v.RzLV_Total->visualRect(v.RzLV_Total->model()->index(2, 1));
    QTest::mouseClick(v.RzLV_Total->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(Column(v.RzLV_Detail, 0), QStringList{KeyOf(13)});
    EXPECT_EQ(Column(v.RzLV_Detail, 2), QStringList{QStringLiteral("米饭")});
    // A trade without details empties the lower list.
    const QRect second = v.RzLV_Total->visualRect(v.RzLV_Total->model()->index(1, 3));
    QTest::mouseClick(v.RzLV_Total->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(v.RzLV_Detail->rowCount(), 0);
    // Goes back to trade 13, so the check after the refresh can tell kept details from an emptied
    // list or from those of the newest trade.
    QTest::mouseClick(v.RzLV_Total->viewport(), Qt::LeftButton, {}, third.center());

    // A new trade arrives; the refresh shows it and leaves the details.
    home.Exec({TradeRowSql(16, KeyOf(16), QStringLiteral("00001"), "4", "3",
                           "2026-03-02 11:16:00.000", 1, 0)});
    QTest::mouseClick(v.PngBtn_Refresh, Qt::LeftButton);
    // Still ten rows: trade 16 comes in at the top and trade 6 drops off the end.
    EXPECT_EQ(v.RzLV_Total->rowCount(), 10);
    EXPECT_EQ(v.RzLV_Total->item(0, 0)->text(), KeyOf(16));
    // Trade 16 was inserted with upload 0, hence the cross.
    EXPECT_EQ(v.RzLV_Total->item(0, 4)->text(), QStringLiteral("×"));
    EXPECT_EQ(Column(v.RzLV_Detail, 0), QStringList{KeyOf(13)});

    QTest::mouseClick(v.PngBtn_Exit, Qt::LeftButton);
    EXPECT_FALSE(v.isVisible());
  });
}

TEST_F(TradeViewer, ATerminalWithoutSignedTradesShowsBothListsEmpty) {
  // Replaces the settings written by SetUp, and the reload has to follow before the viewer opens.
  // FillTrades writes no trade for 00009.
  home.WriteGbk(QStringLiteral("SYSTEM.INI"), QStringLiteral("[SYSTEM]\nsPosID=00009\n"));
  ASSERT_TRUE(context.LoadSysPara());
  Visit([&](TfrmRec& v) {
    EXPECT_EQ(v.RzLV_Total->rowCount(), 0);
    EXPECT_EQ(v.RzLV_Detail->rowCount(), 0);
    v.close();
  });
}

TEST_F(TradeViewer, PictureAt1366x768) {
  RUN_WITH_SCREENS({"a", 0, 0, 1366, 768});
  Visit([&](TfrmRec& v) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(v.geometry().topLeft(), screen.topLeft());
    QImage shot(screen.size(), QImage::Format_RGB32);
    // The viewer is drawn on every run; only saving the picture depends on the environment
    // variable.
    v.render(&shot);
    const QString dir = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
      QDir().mkpath(dir);
      shot.save(dir + QStringLiteral("/viewer.png"));
    }
    v.close();
  });
}

}  // namespace
