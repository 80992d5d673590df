// The dish list's paging and the sample editor against the engine
// simulator: the sample files, collecting, removing and saving, and the
// bodies the engine gets.

#include "backoffice/DishCollect.h"

#include "Public/Pictures.h"
#include "engine/ConnEKTO.h"
#include "platform/WorkerPool.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "../engine/EngineTestSupport.h"
#include "EktoSimHarness.h"

using nlohmann::json;

namespace {

// first and last count from 0, and last is one past the end: page 2 of 17 dishes is 16 to 17, a
// single dish. For a page that is not shown, the fields after shown are fillers and are not
// compared.
struct PageCase {
  int page;
  int dishes;
  bool shown;
  int first, last;
  bool previous, next;
};

class DishPaging : public testing::TestWithParam<PageCase> {};

TEST_P(DishPaging, SixteenCellsAPage) {
  const PageCase& c = GetParam();
  const TDishPage p = DishPage(c.page, c.dishes);
  EXPECT_EQ(p.shown, c.shown);
  if (!c.shown) return;
  EXPECT_EQ(p.first, c.first);
  EXPECT_EQ(p.last, c.last);
  EXPECT_EQ(p.previousEnabled, c.previous);
  EXPECT_EQ(p.nextEnabled, c.next);
}

// 33 dishes make pages of 16, 16 and 1, so page 2 has both buttons and page 3 has no next. Pages
// count from 1: page 0, a page past the end and page 1 of an empty list are not shown.
INSTANTIATE_TEST_SUITE_P(Table, DishPaging,
                         testing::Values(PageCase{1, 0, false, 0, 0, false, false},
                                         PageCase{1, 16, true, 0, 16, false, false},
                                         PageCase{2, 16, false, 0, 0, false, false},
                                         PageCase{1, 17, true, 0, 16, false, true},
                                         PageCase{2, 17, true, 16, 17, true, false},
                                         PageCase{2, 33, true, 16, 32, true, true},
                                         PageCase{3, 33, true, 32, 33, true, false},
                                         PageCase{0, 33, false, 0, 0, false, false},
                                         PageCase{4, 33, false, 0, 0, false, false}));

TEST(DishPaging, PagesAreRoundedUp) {
  const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {16, 1}, {17, 2}, {32, 2}, {33, 3}};
  for (const auto& [dishes, pages] : cases) EXPECT_EQ(DishPageCount(dishes), pages) << dishes;
}

struct IdCase {
  QString id;
  bool usable;
};

class DishIds : public testing::TestWithParam<IdCase> {};

TEST_P(DishIds, OnlyIdsThatStayInTheFolderNameFiles) {
  QString why;
  EXPECT_EQ(DishIdUsable(GetParam().id, &why), GetParam().usable) << GetParam().id.toStdString();
  // A reason must be given exactly when the id is refused.
  EXPECT_EQ(why.isEmpty(), GetParam().usable);
}

// One dot inside an id is fine, two in a row are refused even in a..b, which would stay in the
// folder. The length 3 is passed to fromUtf16 because it would otherwise stop at the zero
// character.
INSTANTIATE_TEST_SUITE_P(
    Table, DishIds,
    testing::Values(IdCase{QStringLiteral("1001"), true}, IdCase{QStringLiteral("红烧肉-01"), true},
                    IdCase{QStringLiteral("a.b"), true}, IdCase{QStringLiteral(""), false},
                    IdCase{QStringLiteral("../x"), false}, IdCase{QStringLiteral(".."), false},
                    IdCase{QStringLiteral("a..b"), false}, IdCase{QStringLiteral("a/b"), false},
                    IdCase{QStringLiteral("a\\b"), false},
                    IdCase{QString::fromUtf16(u"a\0b", 3), false},
                    IdCase{QStringLiteral("a\nb"), false}, IdCase{QStringLiteral("a\x7f"), false},
                    IdCase{QString(QChar(0x85)), false}));

// Samples count from 1 but body files from 0, so 1001_01.bmp goes with 1001_00.txt.
TEST(DishFiles, NamesFollowTheirFormats) {
  const QString f = QStringLiteral("/pic/");
  EXPECT_EQ(DishSampleFile(f, QStringLiteral("1001"), 1), QStringLiteral("/pic/1001_01.bmp"));
  EXPECT_EQ(DishSampleFile(f, QStringLiteral("1001"), 9), QStringLiteral("/pic/1001_09.bmp"));
  EXPECT_EQ(DishPictureFile(f, QStringLiteral("1001")), QStringLiteral("/pic/1001.bmp"));
  EXPECT_EQ(DishBodyFile(f, QStringLiteral("1001"), 0), QStringLiteral("/pic/1001_00.txt"));
  EXPECT_EQ(DishBodyFile(f, QStringLiteral("1001"), 12), QStringLiteral("/pic/1001_12.txt"));
}

TEST(DishBodies, OneLineWithOneBlankAfterTheFoodsColon) {
  EXPECT_EQ(FoodResetBody(QStringLiteral("b8c37e33-defd-e51c")),
            QStringLiteral(R"({"food_uuid": "b8c37e33-defd-e51c","food_imgs_base64":[]})"));
  EXPECT_EQ(
      FoodPictureBody(QStringLiteral("g-1"), QStringLiteral("data:image/jpeg;base64,/9j+AA==")),
      QStringLiteral(
          R"({"food_uuid": "g-1","food_imgs_base64":["data:image/jpeg;base64,/9j+AA=="]})"));
  // A food identifier is escaped, never breaks the body.
  EXPECT_EQ(FoodResetBody(QStringLiteral("g\"1\\")),
            QStringLiteral(R"({"food_uuid": "g\"1\\","food_imgs_base64":[]})"));
}

// A single colour lets one pixel identify the picture later, and 8 by 6 is the size expected back
// from the JPEG.
QImage Plain(QColor colour) {
  QImage picture(8, 6, QImage::Format_RGB32);
  picture.fill(colour);
  return picture;
}

QByteArray Bmp(QColor colour) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  Plain(colour).save(&buffer, "BMP");
  return bytes;
}

// The sample editor of dish D001 on a sample folder of its own, against the
// simulator.
class SampleEditor : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Started());
    engine = std::make_unique<TEKTO>(sim.Port(), &pool);
    folder = dir.path() + QStringLiteral("/dish/");
    ASSERT_TRUE(QDir().mkpath(folder));
    dish.DishID = QStringLiteral("D001");
    dish.DishName = QStringLiteral("红烧肉");
    dish.Guid = QStringLiteral("guid-001");
    // The callback runs in the middle of the editor's work and notes whether it is busy at that
    // moment. It reads the editor member, so it must not be called before make_unique has
    // returned.
    editor = std::make_unique<TDishSampleEditor>(engine.get(), folder, [this](const QString& t) {
      tips << t;
      busyAtTip.push_back(editor->Busy());
    });
  }
  // The editor was given only the plain pointer, so it must not be used once the engine is gone.
  void TearDown() override { engine.reset(); }

  QString File(const QString& name) const { return folder + name; }
  void Put(const QString& name, const QByteArray& bytes) const {
    QFile f(File(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray Read(const QString& name) const {
    QFile f(File(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // A file that does not load gives an invalid colour, which fails the comparison instead of
  // reading a pixel from a null picture.
  QColor ColourOf(const QString& name) const {
    QImage picture;
    picture.load(File(name), "BMP");
    return picture.isNull() ? QColor() : picture.pixelColor(0, 0);
  }
  // The pattern covers the samples, D001.bmp and the body files alike. Sorting by name lets whole
  // lists be compared.
  QStringList SampleFiles() const {
    return QDir(folder).entryList({QStringLiteral("D001*")}, QDir::Files, QDir::Name);
  }
  void Open() {
    QString error;
    ASSERT_TRUE(editor->Open(dish.DishID, dish, &error)) << error.toStdString();
  }
  // The upsert bodies the simulator was sent, in order.
  std::vector<std::string> Upserts() {
    std::vector<std::string> bodies;
    for (const json& r : sim.Requests()) {
      if (r["path"] == "/api/v1/food/upsert/bybase64") bodies.push_back(r["body"]);
    }
    return bodies;
  }
  json Foods() { return sim.Get("/sim/foods")["foods"]; }
  // The files are written first because Open is what reads the folder. The red part grows by 10
  // per sample, so the pictures differ from each other.
  void AddSamples(int n) {
    for (int i = 0; i < n; ++i) {
      Put(QStringLiteral("D001_%1.bmp").arg(i + 1, 2, 10, QLatin1Char('0')),
          Bmp(QColor(10 * i, 100, 200)));
    }
    Open();
    ASSERT_EQ(editor->Samples().size(), n);
  }

  // Members are destroyed from last to first, so the simulator and the pool are declared before
  // the engine that uses them.
  EktoSim sim;
  platform::WorkerPool pool{1};
  std::unique_ptr<TEKTO> engine;
  QTemporaryDir dir;
  QString folder;
  TwareItem dish;
  std::unique_ptr<TDishSampleEditor> editor;
  QStringList tips;
  std::vector<bool> busyAtTip;
  LogCapture log;
};

TEST_F(SampleEditor, FilesWithGapsOpenInOrderAndSaveRenumbered) {
  Put(QStringLiteral("D001_01.bmp"), Bmp(Qt::red));
  Put(QStringLiteral("D001_02.bmp"), Bmp(Qt::green));
  Put(QStringLiteral("D001_03.bmp"), "not a picture");
  Put(QStringLiteral("D001_05.bmp"), Bmp(Qt::blue));
  Open();
  // The file that is no picture is skipped with a log line.
  ASSERT_EQ(editor->Samples().size(), 3);
  QString error;
  ASSERT_TRUE(editor->Save(&error)) << error.toStdString();
  // Three samples are left, so blue moves from 05 to 03, takes the place of the unreadable file,
  // and 05 is gone. D001.bmp is a copy of the first sample.
  EXPECT_EQ(SampleFiles(), (QStringList{"D001.bmp", "D001_00.txt", "D001_01.bmp", "D001_01.txt",
                                        "D001_02.bmp", "D001_02.txt", "D001_03.bmp"}));
  EXPECT_EQ(ColourOf(QStringLiteral("D001_01.bmp")), QColor(Qt::red));
  EXPECT_EQ(ColourOf(QStringLiteral("D001_02.bmp")), QColor(Qt::green));
  EXPECT_EQ(ColourOf(QStringLiteral("D001_03.bmp")), QColor(Qt::blue));
  EXPECT_EQ(Read(QStringLiteral("D001.bmp")), Read(QStringLiteral("D001_01.bmp")));
  EXPECT_EQ(tips.back(), QStringLiteral("菜品[D001:红烧肉]保存成功"));
}

TEST_F(SampleEditor, SavedPicturesAreWhatTheEngineHoldsAndWhatTheBodyFilesSay) {
  AddSamples(3);
  QString error;
  ASSERT_TRUE(editor->Save(&error)) << error.toStdString();
  const std::vector<std::string> bodies = Upserts();
  // One reset that empties the food, then one request per sample.
  ASSERT_EQ(bodies.size(), 4u);
  EXPECT_EQ(bodies[0], R"({"food_uuid": "guid-001","food_imgs_base64":[]})");
  const json foods = Foods();
  ASSERT_EQ(foods.size(), 1u);
  ASSERT_EQ(foods["guid-001"].size(), 3u);
  for (int k = 0; k < 3; ++k) {
    // Body file k belongs to request k + 1, as request 0 is the reset.
    const QByteArray file = Read(QStringLiteral("D001_%1.txt").arg(k, 2, 10, QLatin1Char('0')));
    // Each body file holds the body as it was posted, byte for byte.
    EXPECT_EQ(file.toStdString(), bodies[static_cast<size_t>(k + 1)]);
    const std::string prefix =
        R"({"food_uuid": "guid-001","food_imgs_base64":["data:image/jpeg;base64,)";
    // rfind from position 0 finds a match only at the start, so this checks the prefix.
    ASSERT_EQ(file.toStdString().rfind(prefix, 0), 0u);
    ASSERT_TRUE(file.endsWith("\"]}"));
    const std::string picture = foods["guid-001"][static_cast<size_t>(k)];
    EXPECT_EQ(json::parse(file.toStdString())["food_imgs_base64"][0], picture);
    // Behind the data prefix comes plain Base64. The samples on disk are BMP, so a JPEG here shows
    // that the picture was converted for the engine.
    const std::string jpeg =
        DecodeBase64(picture.substr(std::string("data:image/jpeg;base64,").size()));
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(reinterpret_cast<const uchar*>(jpeg.data()),
                                     static_cast<int>(jpeg.size()), "JPEG"));
    EXPECT_EQ(decoded.size(), QSize(8, 6));
  }
  EXPECT_FALSE(Read(QStringLiteral("D001_00.txt")).contains('\n'));
}

TEST_F(SampleEditor, CollectingStopsAtNineSamples) {
  AddSamples(4);
  // Twelve pictures are offered but four samples exist already, so only five fit up to the limit
  // of nine.
  sim.Post("/sim/collect", {{"count", 12}});
  QString error;
  ASSERT_TRUE(editor->Collect(&error)) << error.toStdString();
  EXPECT_EQ(editor->Samples().size(), 9);
  EXPECT_EQ(tips, (QStringList{"采集中，请稍后...", "采集成功，数量:5"}));
  // The editor is still busy when it gives its last tip and is free only after Collect has
  // returned.
  EXPECT_EQ(busyAtTip, (std::vector<bool>{true, true}));
  EXPECT_FALSE(editor->Busy());
  int fetched = 0;
  for (const json& r : sim.Requests())
    fetched += r["path"].get<std::string>().rfind("/api/v1/img/", 0) == 0 ? 1 : 0;
  EXPECT_EQ(fetched, 5) << "identifiers left over are not fetched";
}

TEST_F(SampleEditor, APictureTheEngineDoesNotDeliverIsSkipped) {
  Open();
  // The first picture request passes, the second is refused and later ones pass again. Two samples
  // result from three offered pictures, and Collect still reports success.
  sim.SetKnobs({{"img", {{"code", 1}, {"after", 1}, {"times", 1}}}});
  QString error;
  ASSERT_TRUE(editor->Collect(&error));
  EXPECT_EQ(editor->Samples().size(), 2);
  EXPECT_EQ(tips.back(), QStringLiteral("采集成功，数量:2"));
}

TEST_F(SampleEditor, APictureThatIsNoJpegStopsTheCollectAndKeepsWhatWasTaken) {
  Open();
  // The first picture arrives as usual; the data of the next is replaced by text that is no JPEG.
  // Unlike a refused picture, this ends the collect with an error, but the sample taken before it
  // stays.
  sim.SetKnobs(
      {{"img",
        {{"after", 1},
         {"merge",
          {{"result", {{"data", QByteArray("GIF89a, no JPEG").toBase64().toStdString()}}}}}}}});
  QString error;
  EXPECT_FALSE(editor->Collect(&error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(editor->Samples().size(), 1);
  EXPECT_EQ(tips.back(), QStringLiteral("采集失败"));
  EXPECT_FALSE(editor->Busy());
}

TEST_F(SampleEditor, ARefusedCaptureAddsNothing) {
  Open();
  sim.SetKnobs({{"food/collect", {{"code", 5}}}});
  QString error;
  // A refusal is a proper answer of the engine, so Collect returns true and only the tip tells
  // that it failed.
  EXPECT_TRUE(editor->Collect(&error));
  EXPECT_TRUE(editor->Samples().isEmpty());
  EXPECT_EQ(tips.back(), QStringLiteral("采集失败"));
}

TEST_F(SampleEditor, RemovingASampleMovesTheLaterOnesUpAndTouchesNoFile) {
  AddSamples(3);
  const QStringList before = editor->Samples();
  const QStringList files = SampleFiles();
  // Remove counts from 1, so 2 takes out before[1]. A number past the end is ignored.
  editor->Remove(2);
  EXPECT_EQ(editor->Samples(), (QStringList{before[0], before[2]}));
  editor->Remove(3);  // no third sample any more
  EXPECT_EQ(editor->Samples().size(), 2);
  // Removing changes the list in memory only; the files follow at the next Save.
  EXPECT_EQ(SampleFiles(), files);
}

TEST_F(SampleEditor, SavingWithNoSamplesDeletesTheFilesAndResetsTheFood) {
  AddSamples(2);
  Put(QStringLiteral("D001_07.bmp"), Bmp(Qt::gray));
  Open();
  // The extra file makes three samples after the second Open. Each removal moves the next one up
  // to place 1, so the same call three times empties the list.
  editor->Remove(1);
  editor->Remove(1);
  editor->Remove(1);
  ASSERT_TRUE(editor->Samples().isEmpty());
  QString error;
  ASSERT_TRUE(editor->Save(&error)) << error.toStdString();
  EXPECT_TRUE(SampleFiles().isEmpty());
  EXPECT_EQ(Upserts(),
            (std::vector<std::string>{R"({"food_uuid": "guid-001","food_imgs_base64":[]})"}));
  // The food stays known to the engine, with an empty list of pictures.
  EXPECT_EQ(Foods()["guid-001"], json::array());
  EXPECT_EQ(tips.back(), QStringLiteral("菜品[D001:红烧肉]保存成功"));
}

TEST_F(SampleEditor, ARefusedResetPostsNoPictureAndSaysSo) {
  AddSamples(2);
  // With times at 1 only the first request is refused, and that is the reset. Pictures posted
  // after it would join the ones the engine still holds, so none is sent and the tip counts 0 of
  // 2.
  sim.SetKnobs({{"food/upsert/bybase64", {{"code", 1}, {"times", 1}}}});
  QString error;
  ASSERT_TRUE(editor->Save(&error));
  EXPECT_EQ(Upserts().size(), 1u);
  EXPECT_EQ(tips.back(), QStringLiteral("菜品[D001:红烧肉]保存失败 0/2"));
  // The files stay for the next save.
  EXPECT_TRUE(QFile::exists(File(QStringLiteral("D001_02.bmp"))));
  sim.SetKnobs({{"food/upsert/bybase64", nullptr}});
  ASSERT_TRUE(editor->Save(&error));
  EXPECT_EQ(tips.back(), QStringLiteral("菜品[D001:红烧肉]保存成功"));
  EXPECT_EQ(Foods()["guid-001"].size(), 2u);
}

TEST_F(SampleEditor, ARefusedPictureIsCounted) {
  AddSamples(3);
  // The reset and the first picture pass, the second picture is refused and the third passes. One
  // refusal does not stop the rest, hence four requests and 2 of 3.
  sim.SetKnobs({{"food/upsert/bybase64", {{"code", 1}, {"after", 2}, {"times", 1}}}});
  QString error;
  ASSERT_TRUE(editor->Save(&error));
  EXPECT_EQ(Upserts().size(), 4u);
  EXPECT_EQ(tips.back(), QStringLiteral("菜品[D001:红烧肉]保存失败 2/3"));
  EXPECT_EQ(Foods()["guid-001"].size(), 2u);
}

TEST_F(SampleEditor, AMissingFolderIsReportedAndNothingIsSent) {
  AddSamples(1);
  ASSERT_TRUE(QDir(folder).removeRecursively());
  QString error;
  // Files are written before anything is posted, so a failure at the first sample leaves the
  // engine with what it had.
  EXPECT_FALSE(editor->Save(&error));
  EXPECT_TRUE(error.contains(QStringLiteral("D001_01.bmp"))) << error.toStdString();
  EXPECT_FALSE(editor->Busy());
  EXPECT_TRUE(Upserts().empty());
  EXPECT_EQ(tips.back(), QStringLiteral("菜品[D001:红烧肉]保存失败"));
}

TEST_F(SampleEditor, AnIdThatWouldLeaveTheFolderIsRefusedBeforeAnyFile) {
  Put(QStringLiteral("x_01.bmp"), Bmp(Qt::red));
  TwareItem bad = dish;
  // This id leads back into the same folder, where x_01.bmp is waiting: were it used to build a
  // file name, a sample would be found.
  bad.DishID = QStringLiteral("../dish/x");
  QString error;
  EXPECT_FALSE(editor->Open(bad.DishID, bad, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(editor->Dish().has_value());
  EXPECT_TRUE(editor->Samples().isEmpty());
  // With no dish open, Save has nothing to do and returns true.
  EXPECT_TRUE(editor->Save(&error));
  EXPECT_TRUE(Upserts().empty());
}

TEST_F(SampleEditor, WithoutADishOrEngineNothingHappens) {
  QString error;
  // An id without a dish behind it can be opened, but saving it sends nothing.
  ASSERT_TRUE(editor->Open(QStringLiteral("D999"), std::nullopt, &error));
  EXPECT_TRUE(editor->Save(&error));
  // This editor has neither an engine nor a tip callback, so Collect and Save must get by without
  // calling either.
  TDishSampleEditor none(nullptr, folder, {});
  ASSERT_TRUE(none.Open(dish.DishID, dish, &error));
  EXPECT_TRUE(none.Collect(&error));
  EXPECT_TRUE(none.Save(&error));
  EXPECT_TRUE(sim.Requests().empty());
}

}  // namespace
