// The face engine's library as the program loads and calls it: the picture
// it is handed, byte for byte; the loading failures; and what the program
// makes of odd answers, over the simulated library.
#include "payment/facestore/FaceEngineLibrary.h"
#include "payment/facestore/FaceSim.h"
#include "payment/facestore/FaceStoreSupport.h"

#include "FaceSimModel.h"
#include "Public/LogUtils.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

using namespace payment::facestore;
using facestore_test::Fixture;
using json = nlohmann::json;

namespace {

// The pixels of data/frame-3x2.bmp.
QImage Picture3x2(QImage::Format format) {
  // setPixel converts each colour to the format of the image, so the same six pixels can be built
  // in any of the formats below and must give the same frame. Three pixels take 9 bytes at 24
  // bits, which is no multiple of 4, so the row padding is exercised too.
  QImage image(3, 2, format);
  const QRgb pixels[2][3] = {{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
                             {qRgb(1, 2, 3), qRgb(250, 251, 252), qRgb(128, 64, 32)}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) image.setPixel(x, y, pixels[y][x]);
  }
  return image;
}

}  // namespace

TEST(FaceFrame, IsA24BitBmpFileImageAndAZeroByte) {
  QByteArray expected = Fixture("frame-3x2.bmp");
  expected.append('\0');
  for (const QImage::Format format :
       {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGB888, QImage::Format_RGBA8888}) {
    // Compared as spaced hex so that a failure shows which byte differs.
    const TFaceFrame frame = MakeFaceFrame(Picture3x2(format));
    EXPECT_EQ(frame.buffer.toHex(' '), expected.toHex(' ')) << "format " << format;
    // The size is 54 header bytes plus two rows of 9 bytes padded to 12, which makes 78. The
    // closing zero byte is in the buffer but not in this size.
    EXPECT_EQ(frame.ImageSize(), 78);
    EXPECT_EQ(frame.width, 3);
    EXPECT_EQ(frame.height, 2);
  }
}

TEST(FaceFrame, GreyPicturesBecome24BitsToo) {
  QImage grey(5, 3, QImage::Format_Grayscale8);
  grey.fill(90);
  const TFaceFrame frame = MakeFaceFrame(grey);
  // Fatal, because back() below may not be called on an empty buffer.
  ASSERT_FALSE(frame.IsNull());
  // Offset 28 of a BMP file holds the bits per pixel as a little-endian 16-bit number, so 18 00
  // means 24.
  EXPECT_EQ(frame.buffer.mid(28, 2), HexBytes("18 00"));
  // 3 rows of 15 bytes padded to 16, behind the 54 header bytes.
  EXPECT_EQ(frame.ImageSize(), 54 + 3 * 16);
  EXPECT_EQ(frame.buffer.back(), '\0');
}

TEST(FaceFrame, NoPictureNoFrame) { EXPECT_TRUE(MakeFaceFrame(QImage()).IsNull()); }

// One unusable library setting and the text its error line must contain. A relative setting is
// looked up in the program folder, which is why the expected texts carry the "@" mark as well.
struct LoadCase {
  const char* name;
  const char* setting;  // "@" stands for the program folder
  const char* logged;
};

class EngineLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(EngineLoad, AnUnusableLibraryIsOneErrorLine) {
  const LoadCase& c = GetParam();
  TestHome home;
  // This file exists, so the NotALibrary case gets past the check for a missing file and fails
  // only when it is opened as a library.
  home.WriteBytes(QStringLiteral("lib/text.so"), "not a library");
  QStringList lines;
  SetDebugSink([&lines](QStringView line) { lines << line.toString(); });
  const QString setting = QString::fromUtf8(c.setting).replace(u'@', home.Path());
  // Not an ASSERT: leaving the test here would skip ResetDebugSink, and the sink would keep a
  // reference to the destroyed list of lines.
  EXPECT_EQ(TFaceEngineLibrary::Load(setting), nullptr);
  ResetDebugSink();
  // Exactly one line is allowed, and the check is fatal because lines[0] is read next.
  ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
  EXPECT_TRUE(lines[0].contains(u"[ERROR]")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains(u"sFaceEngineLib")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.logged).replace(u'@', home.Path())))
      << lines[0].toStdString();
}

// The C library in the last case opens without trouble but has none of the engine's functions, so
// all six must be named in the one line, in this order. The lambda turns the case name into the
// test name, which is why the names are plain letters and unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineLoad,
    testing::Values(
        LoadCase{"NotSet", "", "no library file is set"},
        LoadCase{"MissingFile", "lib/face.so", "@lib/face.so not found"},
        LoadCase{"NotALibrary", "lib/text.so", "@lib/text.so cannot be loaded"},
        LoadCase{"MissingFunctions", "/lib/x86_64-linux-gnu/libc.so.6",
                 "_StartServer, _StopServer, _DetectSingleFaces, _FaceFeatureExtract, "
                 "_FaceFeatureCompare, _GetArcLastErr"}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

namespace {

// Each test gets the simulated library loaded and its server started, so the tests begin at
// detection. Members are destroyed in reverse order: the fixture's hold on the library goes first,
// then the simulator, then the home folder.
class EngineTest : public testing::Test {
 protected:
  void SetUp() override {
    lib_ = TFaceEngineLibrary::Load(FaceSim::Path());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use lib_
    // without checking it.
    ASSERT_NE(lib_, nullptr);
    ASSERT_TRUE(lib_->StartServer(160, 0, 480, 480));
  }
  // A picture of person 42 from the maker (the middle one, whose marker
  // box is the maker's own: 170, 60, 470, 420).
  TFaceFrame Person42(const QStringList& extra = {}) {
    // ASSERT cannot be used in a function that returns a value. If no picture was written, the
    // QImage is null and the caller gets a null frame.
    const QString folder = home_.File(QStringLiteral("pictures"));
    EXPECT_TRUE(FaceSim::Make(QStringList{QStringLiteral("--code"), QStringLiteral("42"),
                                          QStringLiteral("--pictures"), folder} +
                              extra));
    return MakeFaceFrame(QImage(folder + QStringLiteral("/P42-01.png")));
  }

  TestHome home_;
  FaceSim sim_;
  std::shared_ptr<TFaceEngineLibrary> lib_;
};

}  // namespace

TEST_F(EngineTest, FindsThePersonLiveAndExtractsTheirFeature) {
  const TFaceFrame frame = Person42();
  TFaceRect face{};
  bool live = false;
  ASSERT_TRUE(lib_->DetectSingleFaces(frame, face, live)) << lib_->LastError().toStdString();
  EXPECT_EQ(face.Found, 1);
  EXPECT_EQ((std::vector<int>{face.Left, face.Top, face.Right, face.Bottom}),
            (std::vector<int>{170, 60, 470, 420}));
  EXPECT_TRUE(live);
  // The simulator records the arguments of the calls it receives. Index 0 is the first call of
  // that name, which for _StartServer is the one made in SetUp.
  const json detect = sim_.CallsOf("_DetectSingleFaces")[0];
  EXPECT_EQ(detect["imageSize"], frame.ImageSize());
  EXPECT_EQ(detect["liveIn"], 1);  // a liveness check is asked for
  EXPECT_EQ(detect["zeroAfter"], true);
  EXPECT_EQ(sim_.CallsOf("_StartServer")[0]["args"], json::array({160, 0, 480, 480}));

  QByteArray feature;
  ASSERT_TRUE(lib_->FaceFeatureExtract(frame, face, feature));
  // The expected feature comes from the simulator's own generator for person 42, so the comparison
  // covers every byte and not just the length.
  QByteArray expected(facesim::kFeatureBytes, '\0');
  facesim::MakeFeature(42, reinterpret_cast<uint8_t*>(expected.data()));
  EXPECT_EQ(feature, expected);
  const auto* bytes = reinterpret_cast<const uint8_t*>(feature.constData());
  EXPECT_FLOAT_EQ(lib_->Compare(bytes, 1032, bytes, 1032), 1.0f);
}

TEST_F(EngineTest, APictureThatIsNotLiveIsToldApart) {
  TFaceRect face{};
  // Starts as true so that the false checked below can only come from the call. The same is done
  // again before the second detection.
  bool live = true;
  ASSERT_TRUE(lib_->DetectSingleFaces(Person42({QStringLiteral("--not-live")}), face, live));
  EXPECT_EQ(face.Found, 1);
  EXPECT_FALSE(live);
  // The first half marks the picture itself as not live; this knob makes the library say so for an
  // ordinary picture.
  sim_.Control({{"notLive", true}});
  live = true;
  ASSERT_TRUE(lib_->DetectSingleFaces(Person42(), face, live));
  EXPECT_FALSE(live);
}

struct BoxCase {
  const char* name;
  std::vector<int> box;
  bool found;
};

// EngineTest is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class EngineBox : public EngineTest, public testing::WithParamInterface<BoxCase> {};

TEST_P(EngineBox, ABoxOffThePictureOrWithoutAreaIsNoFace) {
  const BoxCase& c = GetParam();
  sim_.Control({{"box", c.box}});
  TFaceRect face{};
  bool live = true;
  // A bad box is not a failed call: detection still returns true, but Found is 0 and live is
  // cleared.
  ASSERT_TRUE(lib_->DetectSingleFaces(Person42(), face, live));
  EXPECT_EQ(face.Found != 0, c.found);
  if (!c.found) {
    EXPECT_FALSE(live);
  }
}

// The picture is 640 by 480, and right and bottom may equal those sizes but not pass them: 640 is
// accepted, 641 is not. Left and right both at 300 give a width of 0, which counts as no face.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineBox,
    testing::Values(BoxCase{"WholePicture", {0, 0, 640, 480}, true},
                    BoxCase{"LeftOfThePicture", {-1, 60, 300, 420}, false},
                    BoxCase{"AboveThePicture", {170, -5, 470, 420}, false},
                    BoxCase{"PastTheRightEdge", {170, 60, 641, 420}, false},
                    BoxCase{"PastTheBottom", {170, 60, 470, 481}, false},
                    BoxCase{"NoWidth", {300, 60, 300, 420}, false},
                    BoxCase{"NoHeight", {170, 200, 470, 200}, false},
                    BoxCase{"Inverted", {470, 60, 170, 420}, false}),
    [](const testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

struct FeatureCase {
  const char* name;
  json knobs;
  bool extracted;
  int size;
};

class EngineFeature : public EngineTest, public testing::WithParamInterface<FeatureCase> {};

TEST_P(EngineFeature, AFeatureThatIsNullEmptyOrHugeIsAFailedExtraction) {
  const FeatureCase& c = GetParam();
  const TFaceFrame frame = Person42();
  TFaceRect face{};
  bool live = false;
  ASSERT_TRUE(lib_->DetectSingleFaces(frame, face, live));
  // Set only after the detection, so the knobs can affect nothing but the extraction.
  sim_.Control(c.knobs);
  // Old content shows that a failed extraction empties the array instead of leaving an earlier
  // feature in it.
  QByteArray feature("left over");
  EXPECT_EQ(lib_->FaceFeatureExtract(frame, face, feature), c.extracted);
  EXPECT_EQ(feature.size(), c.size);
  if (!c.extracted) {
    EXPECT_TRUE(lib_->LastError().contains(u"人脸特征无效")) << lib_->LastError().toStdString();
  }
}

// The limit is inclusive: 65536 bytes pass and 65537 do not. A length other than the usual 1032 is
// no failure at this level; the feature store makes that check itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineFeature,
    testing::Values(FeatureCase{"Null", {{"nullFeature", true}}, false, 0},
                    FeatureCase{"Empty", {{"featureSize", 0}}, false, 0},
                    FeatureCase{"Negative", {{"featureSize", -5}}, false, 0},
                    FeatureCase{"Over64KiB", {{"featureSize", 65537}}, false, 0},
                    FeatureCase{"At64KiB", {{"featureSize", 65536}}, true, 65536},
                    FeatureCase{"Ordinary", json::object(), true, 1032}),
    [](const testing::TestParamInfo<FeatureCase>& info) { return std::string(info.param.name); });

TEST_F(EngineTest, EngineErrorsComeWithTheLibrarysText) {
  const TFaceFrame frame = Person42();
  // The knob counts failures: two calls fail, and the third succeeds without restarting the
  // server.
  sim_.Control({{"detectFailures", 2}});
  TFaceRect face{};
  bool live = false;
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(lib_->DetectSingleFaces(frame, face, live));
    EXPECT_EQ(lib_->LastError(), QStringLiteral("detection failed (simulated)"));
  }
  ASSERT_TRUE(lib_->DetectSingleFaces(frame, face, live));
  sim_.Control({{"extractFailures", 1}});
  QByteArray feature;
  EXPECT_FALSE(lib_->FaceFeatureExtract(frame, face, feature));
  EXPECT_EQ(lib_->LastError(), QStringLiteral("extraction failed (simulated)"));
  sim_.Control({{"noFace", true}});
  // No face in the picture is a successful call with Found 0, while the null frame below is a
  // failed call that must leave an error text.
  ASSERT_TRUE(lib_->DetectSingleFaces(frame, face, live));
  EXPECT_EQ(face.Found, 0);
  EXPECT_FALSE(lib_->DetectSingleFaces(TFaceFrame(), face, live));
  EXPECT_FALSE(lib_->LastError().isEmpty());
}

TEST_F(EngineTest, AFailedStartTellsWhyInCodePage936OrSaysItWasNotTold) {
  // SetUp has already started the server, so it is stopped first to make the next start a fresh
  // one.
  ASSERT_TRUE(lib_->StopServer());
  sim_.Control({{"startError", "引擎未授权"}});
  EXPECT_FALSE(lib_->StartServer(160, 0, 480, 480));
  EXPECT_EQ(lib_->LastError(), QStringLiteral("引擎未授权"));
  sim_.Control({{"nullError", true}});
  // No call failed since the last check, yet the text changes: LastError asks the library each
  // time, and a null answer is replaced by a fixed text.
  EXPECT_EQ(lib_->LastError(), QStringLiteral("人脸引擎未给出错误说明"));
}
