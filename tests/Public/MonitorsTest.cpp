// Runs on the offscreen platform with two monitors (data/two-screens.json):
// the operator's 1366 x 768 and, to its right, the customer's 768 x 1366.

#include "Public/GuiRoutines.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

// The positions expected below rest on this layout; if this test fails, the others fail for the
// same reason.
TEST(Monitors, TheTestDesktopHasBothMonitors) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  ASSERT_EQ(screens.size(), 2);
  EXPECT_EQ(screens[0]->geometry(), QRect(0, 0, 1366, 768));
  EXPECT_EQ(screens[1]->geometry(), QRect(1366, 0, 768, 1366));
}

TEST(Monitors, CentresAFormOnEachMonitor) {
  QWidget form;
  form.resize(400, 300);
  CenterFormOnMonitor(&form, 0);
  // Half of what is left over on each axis: (1366 - 400) / 2 = 483 and (768 - 300) / 2 = 234.
  EXPECT_EQ(form.pos(), QPoint(483, 234));
  CenterFormOnMonitor(&form, 1);
  EXPECT_EQ(form.pos(), QPoint(1550, 533));
  form.show();
  EXPECT_EQ(form.screen(), QGuiApplication::screens()[1]);
  EXPECT_EQ(form.size(), QSize(400, 300));
}

TEST(Monitors, AFormTooWideForTheCustomerMonitorStaysOnIt) {
  QWidget form;
  form.resize(1366, 768);
  CenterFormOnMonitor(&form, 1);
  // Plain centring would give x = 1366 + (768 - 1366) / 2 = 1067, which is on the operator's
  // monitor, so x is held at the left edge.
  EXPECT_EQ(form.pos(), QPoint(1366, 299));
  EXPECT_EQ(form.size(), QSize(1366, 768));
}

TEST(Monitors, OtherNumbersDoNothing) {
  QWidget form;
  form.setGeometry(10, 20, 400, 300);
  for (int monitor : {-1, 2, 99}) {
    CenterFormOnMonitor(&form, monitor);
    EXPECT_EQ(form.geometry(), QRect(10, 20, 400, 300)) << monitor;
  }
  // A null form must be ignored; the test passes when the call returns.
  CenterFormOnMonitor(nullptr, 0);
}
