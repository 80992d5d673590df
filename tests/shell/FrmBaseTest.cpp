/*
 * Shows real forms on simulated screens and checks that the base form adapts itself when it is
 * first shown. The two small forms below lay out children at design size, one landscape and one
 * upright. The screens are set up before a form is built, and the upright form reaches the second
 * monitor only while the global AppRunClass is set. Expected rectangles come from scaling edges
 * and rounding halves to even.
 */
#include "shell/FrmBase.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "Public/AppRunClass.h"
#include "shell/support/QtPrinters.h"
#include "shell/support/Screens.h"

namespace {

// A landscape operator screen in its design size.
struct DesignForm : TfrmBase {
  DesignForm() {
    resize(kDesignWidth, kDesignHeight);
    label = new QLabel(QStringLiteral("标签"), this);
    label->setGeometry(100, 50, 200, 30);
    QFont f = label->font();
    f.setPointSize(10);
    label->setFont(f);
    panel = new QWidget(this);
    SetFillParent(panel);
    button = new QPushButton(QStringLiteral("按钮"), panel);
    button->setGeometry(10, 10, 100, 40);
    QFont b = button->font();
    // Sized in pixels where the label uses points, so both ways of giving a font size are covered.
    b.setPixelSize(20);
    button->setFont(b);
  }
  QLabel* label;
  QWidget* panel;
  QPushButton* button;
};

// The customer display's portrait design.
struct PortraitForm : TfrmBase {
  PortraitForm() {
    FScreenKind = 1;
    // Width and height are swapped: 768 x 1366.
    resize(kDesignHeight, kDesignWidth);
    box = new QLabel(this);
    box->setGeometry(100, 200, 300, 50);
  }
  QLabel* box;
};

}  // namespace

TEST(BaseForm, FullHdScalesBoundsFontsAndFillParentChildren) {
  RUN_WITH_SCREENS({"a-operator", 0, 0, 1920, 1080});
  DesignForm form;
  form.show();
  EXPECT_TRUE(form.FAdapted);
  EXPECT_EQ(form.size(), QSize(1920, 1080));
  EXPECT_EQ(form.label->geometry(), QRect(141, 70, 281, 42));
  EXPECT_EQ(form.label->font().pointSize(), 14);
  // The panel is not scaled itself: it fills the form at the new size.
  EXPECT_EQ(form.panel->geometry(), QRect(0, 0, 1920, 1080));
  // A child of a filling panel is still scaled: the edges 10 and 110 become 14 and 155, so the
  // width is 141.
  EXPECT_EQ(form.button->geometry(), QRect(14, 14, 141, 56));
  EXPECT_EQ(form.button->font().pixelSize(), 28);

  // Scaled once for the form's life: a second show leaves it alone.
  form.hide();
  form.label->setGeometry(100, 50, 200, 30);
  form.show();
  EXPECT_EQ(form.label->geometry(), QRect(100, 50, 200, 30));
  // The later show sets the factor to 1, so FScaleX no longer tells how the form was first scaled.
  EXPECT_DOUBLE_EQ(form.FScaleX, 1.0);
}

TEST(BaseForm, DesignSizedMonitorMovesNothing) {
  RUN_WITH_SCREENS({"a-operator", 0, 0, 1366, 768});
  DesignForm form;
  form.show();
  EXPECT_EQ(form.size(), QSize(1366, 768));
  EXPECT_EQ(form.label->geometry(), QRect(100, 50, 200, 30));
  EXPECT_EQ(form.label->font().pointSize(), 10);
  EXPECT_EQ(form.button->geometry(), QRect(10, 10, 100, 40));
}

TEST(BaseForm, PortraitDisplayOnTheSecondMonitor) {
  RUN_WITH_SCREENS({"a-operator", 0, 0, 1366, 768}, {"b-customer", 1366, 0, 1080, 1920});
  TAppRunClass context;
  // Without a context the display form would be measured against the landscape design. The pointer
  // is cleared after the show, before the local object goes away.
  AppRunClass = &context;
  PortraitForm form;
  form.show();
  AppRunClass = nullptr;
  EXPECT_DOUBLE_EQ(form.FScaleX, 1080 / 768.0);
  EXPECT_DOUBLE_EQ(form.FScaleY, 1920 / 1366.0);
  EXPECT_EQ(form.size(), QSize(1080, 1920));
  // Right edge 400 x 1.40625 = 562.5 goes to the even 562.
  EXPECT_EQ(form.box->geometry(), QRect(141, 281, 421, 70));
}

TEST(BaseForm, DisplayFormWithOneMonitorKeepsItsDesign) {
  RUN_WITH_SCREENS({"a-operator", 0, 0, 1920, 1080});
  TAppRunClass context;
  AppRunClass = &context;
  PortraitForm form;
  form.show();
  AppRunClass = nullptr;
  // The design is kept even though 1366 is taller than the 1080 screen.
  EXPECT_EQ(form.size(), QSize(768, 1366));
  EXPECT_EQ(form.box->geometry(), QRect(100, 200, 300, 50));
}

TEST(BaseForm, ThreeMonitorsScaleNothing) {
  RUN_WITH_SCREENS({"a", 0, 0, 1920, 1080}, {"b", 1920, 0, 1080, 1920}, {"c", 3000, 0, 1080, 1920});
  DesignForm form;
  form.show();
  EXPECT_EQ(form.size(), QSize(1366, 768));
  EXPECT_EQ(form.label->geometry(), QRect(100, 50, 200, 30));
}

TEST(BaseForm, RoundRegionMasksTheControl) {
  QWidget panel;
  panel.resize(200, 100);
  SetRoundRegion(&panel, 20, 20);
  EXPECT_FALSE(panel.mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(panel.mask().contains(QPoint(100, 50)));
}
