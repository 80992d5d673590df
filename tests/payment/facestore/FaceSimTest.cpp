// The simulated face engine and its maker, and the whole of this half of
// face payment over them: a person written by the maker is loaded by the
// store, found in the maker's picture and matched.
#include "payment/facestore/FaceEngineLibrary.h"
#include "payment/facestore/FaceFeatures.h"
#include "payment/facestore/FaceMatcher.h"
#include "payment/facestore/FaceSim.h"

#include "FaceSimModel.h"
#include "platform/Gbk.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>

#include <cmath>

using namespace payment::facestore;
using json = nlohmann::json;

namespace {

// The expected feature of a person code, computed directly from the model. MakeFeature writes
// through the raw pointer, so the array must have its full size beforehand.
QByteArray FeatureOf(uint32_t code) {
  QByteArray bytes(facesim::kFeatureBytes, '\0');
  facesim::MakeFeature(code, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

// The pointer borrows the array's memory and is valid only while that array lives unchanged.
const uint8_t* Bytes(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }

// sim_ sets the knobs and reads the counters of the library file that lib_ calls, so a test
// changes behaviour through one and sees the effect through the other.
class SimTest : public testing::Test {
 protected:
  void SetUp() override {
    lib_ = TFaceEngineLibrary::Load(FaceSim::Path());
    // A fatal failure in SetUp keeps the test body from running, so the tests can use lib_ without
    // checking it again.
    ASSERT_NE(lib_, nullptr);
  }
  // Passes the real length of both arrays, which lets a test hand over a feature that is too
  // short.
  float Compare(const QByteArray& a, const QByteArray& b) {
    return lib_->Compare(Bytes(a), static_cast<int32_t>(a.size()), Bytes(b),
                         static_cast<int32_t>(b.size()));
  }

  TestHome home_;
  FaceSim sim_;
  std::shared_ptr<TFaceEngineLibrary> lib_;
};

}  // namespace

TEST_F(SimTest, TheSimilarityReadsEveryByteOfBothFeatures) {
  const QByteArray a = FeatureOf(7);
  EXPECT_EQ(FeatureOf(7), a);
  EXPECT_FLOAT_EQ(Compare(a, a), 1.0f);
  EXPECT_LT(Compare(a, FeatureOf(8)), 0.2f);
  // Flips a single bit at places from the first byte to the last, 1031 of 1032, once on each side
  // of the comparison. A comparison that skipped one of these bytes would still answer 1.
  for (const int at : {0, 4, 8, 515, 1031}) {
    QByteArray changed = a;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    EXPECT_LT(Compare(a, changed), 1.0f) << at;
    EXPECT_LT(Compare(changed, a), 1.0f) << at;
  }
  EXPECT_FLOAT_EQ(Compare(a, a.left(1031)), 0.0f);
  // One comparison of a with itself, one with person 8, two for each of the five positions and one
  // with the short feature: 1 + 1 + 10 + 1 = 13. Another Compare call in this test changes the
  // number.
  EXPECT_EQ(sim_.State()["compares"], 13);
}

TEST_F(SimTest, ScoresCanBeFixedForAllOrByPerson) {
  const QByteArray seven = FeatureOf(7), eight = FeatureOf(8);
  // The key is matched against the second argument, the enrolled side: with person 8 as the first
  // argument the score is computed as usual.
  sim_.Control({{"scores", {{"8", 0.85}}}});
  EXPECT_FLOAT_EQ(Compare(seven, eight), 0.85f);
  EXPECT_LT(Compare(eight, seven), 0.2f);  // computed: the knob names person 8 only
  // The score for all also replaces the 1.0 that two equal features would otherwise get.
  sim_.Control({{"score", 0.7}});
  EXPECT_FLOAT_EQ(Compare(seven, seven), 0.7f);
  // JSON has no NaN number, so the knob takes the text "nan", and the state reports it in the same
  // form.
  sim_.Control({{"score", "nan"}});
  EXPECT_TRUE(std::isnan(Compare(seven, eight)));
  EXPECT_EQ(sim_.State()["score"], "nan");
  // Null gives up the fixed score and an empty object the scores by person; equal features then
  // get their computed 1.0 again.
  sim_.Control({{"score", nullptr}, {"scores", json::object()}});
  EXPECT_FLOAT_EQ(Compare(seven, seven), 1.0f);
}

// noFace is set first so that the state differs from its default: a refusal that reset the knobs
// would show as well as one that applied something.
TEST_F(SimTest, ARefusedControlChangesNothing) {
  sim_.Control({{"noFace", true}});
  // Besides broken JSON and a non-object, these hold a knob name in the wrong case and values of
  // the wrong type or length. The last text puts a valid notLive before an invalid member, so
  // notLive staying false below shows that a control is taken whole or not at all.
  for (const char* text : {"not json", "[1]", "{\"noface\": true}", "{\"score\": \"high\"}",
                           "{\"box\": [1, 2, 3]}", "{\"delayMs\": {\"sleep\": 5}}",
                           "{\"notLive\": true, \"detectFailures\": \"two\"}"}) {
    int result = 0;
    const json answer = sim_.ControlText(text, &result);
    EXPECT_EQ(result, -1) << text;
    EXPECT_TRUE(answer.contains("error")) << text;
  }
  EXPECT_EQ(sim_.State()["noFace"], true);
  EXPECT_EQ(sim_.State()["notLive"], false);
}

// Nothing tells the library that the file changed: each rewrite is picked up by the engine call
// that follows it, so the order of writing and calling matters here.
TEST_F(SimTest, TheControlFileIsReadAgainWhenItChanges) {
  const QString control = home_.File(QStringLiteral("face-sim.json"));
  const QString calls = home_.File(QStringLiteral("face-calls.log"));
  home_.WriteBytes(QStringLiteral("face-sim.json"), R"({"startError": "许可证已过期"})");
  sim_.Control({{"controlFile", control.toStdString()}, {"callLogFile", calls.toStdString()}});
  EXPECT_FALSE(lib_->StartServer(160, 0, 480, 480));
  EXPECT_EQ(lib_->LastError(), QStringLiteral("许可证已过期"));
  // The null is what takes the earlier start error back; the same call with the same arguments now
  // succeeds.
  home_.WriteBytes(QStringLiteral("face-sim.json"), R"({"startError": null, "notLive": true})");
  EXPECT_TRUE(lib_->StartServer(160, 0, 480, 480));
  EXPECT_EQ(sim_.State()["notLive"], true);
  // A control file that cannot be parsed does not make the next engine call fail; the problem is
  // reported in the state's controlError.
  home_.WriteBytes(QStringLiteral("face-sim.json"), "{broken");
  EXPECT_TRUE(lib_->StopServer());
  EXPECT_FALSE(sim_.State()["controlError"].get<std::string>().empty());
  // The log has one JSON object per line. At least three lines are due, for two starts and one
  // stop; the first belongs to the refused start, so its result 0 is the engine's failure value.
  const QList<QByteArray> lines = home_.ReadBytes(QStringLiteral("face-calls.log")).trimmed().split('\n');
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(json::parse(lines[0].toStdString())["fn"], "_StartServer");
  EXPECT_EQ(json::parse(lines[0].toStdString())["result"], 0);
}

// Runs the whole chain: maker files on disk, the store's loading, detection, extraction and the
// match, with the library itself doing the comparison.
TEST_F(SimTest, TheMakersPersonIsLoadedFoundAndMatched) {
  const QString features = home_.File(QStringLiteral("feature"));
  const QString pictures = home_.File(QStringLiteral("pictures"));
  // 42 and 43 get feature files and are enrolled. 44 further down gets only a picture, which makes
  // it a stranger to the store.
  for (const char* code : {"42", "43"}) {
    ASSERT_TRUE(FaceSim::Make({QStringLiteral("--code"), QLatin1String(code), QStringLiteral("--features"),
                               features}));
  }
  ASSERT_TRUE(FaceSim::Make({QStringLiteral("--code"), QStringLiteral("42"), QStringLiteral("--pictures"),
                             pictures, QStringLiteral("--frames"), QStringLiteral("3")}));
  // The same code 42 gives the same face, while the other cid gives the picture its own file name,
  // FAKE-00.png, beside the P42 ones.
  ASSERT_TRUE(FaceSim::Make({QStringLiteral("--code"), QStringLiteral("42"), QStringLiteral("--cid"),
                             QStringLiteral("FAKE"), QStringLiteral("--pictures"), pictures,
                             QStringLiteral("--not-live"), QStringLiteral("--frames"), QStringLiteral("1")}));
  ASSERT_TRUE(FaceSim::Make({QStringLiteral("--code"), QStringLiteral("44"), QStringLiteral("--pictures"),
                             pictures, QStringLiteral("--frames"), QStringLiteral("1")}));
  // The feature file is the download's: GBK text.
  EXPECT_TRUE(home_.ReadBytes(QStringLiteral("feature/P42.ff22")).contains(platform::GbkEncode(u"测试42")));

  TFaceFeatures enrolled, similar;
  int count = 0;
  ASSERT_TRUE(enrolled.LoadFromDir(features, count));
  EXPECT_EQ(count, 2);
  ASSERT_TRUE(lib_->StartServer(160, 0, 480, 480));
  // Detection fills the face rectangle that the extraction then needs, so the two calls cannot be
  // swapped. The checks are EXPECT and not ASSERT because a lambda that returns a value cannot use
  // the fatal form. Each match refills the one shared similar store.
  const auto match = [&](const QString& picture) {
    const TFaceFrame frame = MakeFaceFrame(QImage(pictures + u'/' + picture));
    TFaceRect face{};
    bool live = false;
    EXPECT_TRUE(lib_->DetectSingleFaces(frame, face, live));
    EXPECT_EQ(face.Found, 1);
    QByteArray feature;
    EXPECT_TRUE(lib_->FaceFeatureExtract(frame, face, feature));
    return TFaceMatcher(*lib_).Match(feature, live, 0.8, enrolled, similar);
  };
  // Each of the three frames must give the stored feature exactly, hence the score 1.0. The ids
  // come from the maker's defaults for code 42: cid P42 and card number 10000 + 42.
  for (const char* picture : {"P42-00.png", "P42-01.png", "P42-02.png"}) {
    const TFaceMatch m = match(QLatin1String(picture));
    EXPECT_EQ(m.verdict, TFaceVerdict::Pass) << picture;
    EXPECT_EQ(m.PersonId(0), QStringLiteral("P42"));
    EXPECT_EQ(m.PersonId(2), QStringLiteral("10042"));
    EXPECT_EQ(m.best.name, QStringLiteral("测试42"));
    EXPECT_FLOAT_EQ(m.bestScore, 1.0f);
  }
  // This picture shows an enrolled person, so it is the missing liveness that holds the pass back.
  const TFaceMatch photo = match(QStringLiteral("FAKE-00.png"));
  EXPECT_EQ(photo.verdict, TFaceVerdict::NoPass);
  EXPECT_FALSE(photo.live);
  EXPECT_EQ(match(QStringLiteral("P44-00.png")).verdict, TFaceVerdict::NoPass);
  // A look-alike of both enrolled persons.
  sim_.Control({{"score", 0.9}});
  const TFaceMatch twins = match(QStringLiteral("P42-01.png"));
  EXPECT_EQ(twins.verdict, TFaceVerdict::Similar);
  EXPECT_EQ(similar.Count(), 2);
}

// With --print the maker writes the person to standard output as JSON. The cid and card number
// follow from the code when not given, 7 becoming P7 and 10007, while the given name replaces the
// default.
TEST(FaceSimMaker, PrintsThePageElementAndRefusesBadArguments) {
  QProcess maker;
  maker.start(FaceSim::MakerPath(), {QStringLiteral("--code"), QStringLiteral("7"), QStringLiteral("--print"),
                                     QStringLiteral("--name"), QStringLiteral("王五")});
  ASSERT_TRUE(maker.waitForFinished(30000));
  ASSERT_EQ(maker.exitCode(), 0);
  const json element = json::parse(maker.readAllStandardOutput().toStdString());
  EXPECT_EQ(element["cid"], "P7");
  EXPECT_EQ(element["name"], "王五");
  EXPECT_EQ(element["icCode"], "10007");
  // The printed feature, decoded from Base64, must equal the one computed here from the model.
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(element["feature"].get<std::string>())),
            FeatureOf(7));
  for (const QStringList& bad : {QStringList{QStringLiteral("--code"), QStringLiteral("0")},
                                 QStringList{QStringLiteral("--code"), QStringLiteral("70000")},
                                 QStringList{QStringLiteral("--code"), QStringLiteral("1"),
                                             QStringLiteral("--box"), QStringLiteral("5,5,5,9")}}) {
    // The one QProcess is used again for each run, which works because the run before has been
    // waited for.
    maker.start(FaceSim::MakerPath(), bad);
    ASSERT_TRUE(maker.waitForFinished(30000));
    EXPECT_NE(maker.exitCode(), 0) << bad.join(u' ').toStdString();
  }
}
