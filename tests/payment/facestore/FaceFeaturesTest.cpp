// The face feature store over feature files in a test's program folder.
#include "payment/facestore/FaceFeatures.h"
#include "payment/facestore/FaceStoreSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace payment::facestore;
using facestore_test::Feature;
using facestore_test::Person;
using json = nlohmann::ordered_json;

namespace {

// The element is taken by value, so the caller's person stays as it was. update overwrites members
// that exist and adds those that do not.
json With(json element, const json& patch) {
  element.update(patch);
  return element;
}

// Tests write person files into the feature folder of their own home, load them into store_ and
// then look at the store, the files and the log.
class StoreTest : public testing::Test {
 protected:
  // The closing slash matters, because Exists appends the file name directly.
  QString Folder() const { return home_.File(QStringLiteral("feature/")); }
  void Write(const QString& name, const json& element) const {
    facestore_test::WriteFile(home_, QStringLiteral("feature/") + name, element);
  }
  // For content that a json value cannot express, such as a file cut short.
  void WriteRaw(const QString& name, const QByteArray& bytes) const {
    home_.WriteBytes(QStringLiteral("feature/") + name, bytes);
  }
  bool Exists(const QString& name) const { return QFile::exists(Folder() + name); }
  bool Load(int& count) { return store_.LoadFromDir(Folder(), count); }
  // For tests that do not need the count. The folder must hold at least one person file, since a
  // load that finds none returns false. A failed ASSERT ends only this helper, not the test that
  // called it.
  void Load() {
    int count = 0;
    ASSERT_TRUE(Load(count));
  }
  QStringList Cids() const {
    QStringList cids;
    for (const TFacePerson& p : store_.Persons()) cids << p.cid;
    return cids;
  }
  // The cid must be in the store: IndexOfCid gives -1 for an unknown one, which is no valid index.
  const TFaceFeatureItem& ItemOf(const QString& cid) const {
    return store_.Items().Item(store_.IndexOfCid(cid));
  }
  // Returns a copy of the bytes, so the result does not depend on what later happens to the item.
  QByteArray FeatureOf(const QString& cid) const {
    const TFaceFeatureItem& item = ItemOf(cid);
    return QByteArray(reinterpret_cast<const char*>(item.Feature()), item.FeatureSize());
  }

  // Declared before log_, which is built from it; members are initialised in the order of
  // declaration.
  TestHome home_;
  facestore_test::StoreLog log_{home_};
  TFaceFeatures store_;
};

}  // namespace

TEST_F(StoreTest, WithoutFeatureFilesTheLoadIsFalseButDone) {
  int count = -1;
  // False means that no person file was found, not that the load is still to be done, so Loaded is
  // true all the same.
  EXPECT_FALSE(Load(count));  // no folder at all
  EXPECT_TRUE(store_.Loaded());
  home_.WriteBytes(QStringLiteral("feature/notes.txt"), "x");
  TFaceFeatures other;
  EXPECT_FALSE(other.LoadFromDir(Folder(), count));
  EXPECT_TRUE(other.Loaded());
  EXPECT_EQ(other.Count(), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(StoreTest, FilesThatAreNoPersonAreSkippedAndTheLoadGoesOn) {
  // Good files stand first and last, so F6 in the result proves that the load went on after four
  // bad ones. Those fail for different reasons: broken JSON, an unusable cid, a custType that is
  // text instead of a number, and valid JSON that is too large.
  Write(QStringLiteral("a.ff22"), Person("A1"));
  WriteRaw(QStringLiteral("b.ff22"), "{\"cid\": \"B2\", \"name\": ");  // cut short
  Write(QStringLiteral("c.ff22"), Person("../x"));
  Write(QStringLiteral("d.ff22"), With(Person("D4"), {{"custType", "4"}}));
  json big = Person("E5");
  big["padding"] = std::string(70000, ' ');
  Write(QStringLiteral("e.ff22"), big);
  Write(QStringLiteral("f.ff22"), Person("F6"));
  int count = 0;
  EXPECT_TRUE(Load(count));
  EXPECT_TRUE(store_.Loaded());
  EXPECT_EQ(Cids(), QStringList({QStringLiteral("A1"), QStringLiteral("F6")}));
  EXPECT_EQ(count, 2);
  const QString log = log_.Text();
  // For the refused cid the log gives only its length: "../x" has 4 characters.
  for (const char* file : {"b.ff22 skipped: not JSON", "c.ff22 skipped: cid of 4 characters",
                           "d.ff22 skipped: member \"custType\"", "e.ff22 skipped: larger than"}) {
    EXPECT_TRUE(log.contains(QString::fromLatin1(file))) << file << "\n" << log.toStdString();
  }
}

TEST_F(StoreTest, APersonWhoseFeatureIsNot1032BytesIsKeptWithoutOne) {
  json person = Person("A1", "20001");
  // One byte short of the required 1032.
  person["feature"] = facestore_test::Base64(Feature(1, 1031));
  Write(QStringLiteral("a.ff22"), person);
  int count = -1;
  EXPECT_TRUE(Load(count));
  EXPECT_EQ(store_.Count(), 1);
  EXPECT_EQ(store_.CountWithFeature(), 0);
  // The count handed back covers persons with a usable feature, so it is 0 here although one
  // person was loaded and the load returned true.
  EXPECT_EQ(count, 0);
  // The card lookup still finds the person.
  EXPECT_EQ(store_.FindCidByIcCode(QStringLiteral("20001")), QStringLiteral("A1"));
}

TEST_F(StoreTest, LoadsSubFoldersInPathOrderWithoutRegardToCase) {
  Write(QStringLiteral("b.ff22"), Person("B"));
  // The extension is matched without regard to case as well. A case-sensitive order would put Z
  // before b; here it comes last, after sub/c.
  Write(QStringLiteral("A.FF22"), Person("A"));
  Write(QStringLiteral("sub/c.ff22"), Person("C"));
  Write(QStringLiteral("Z.ff22"), Person("Z"));
  // Left out of the load although its extension fits.
  Write(QStringLiteral("oldMURNEVA.ff22"), Person("M"));
  Write(QStringLiteral("d.json"), Person("D"));
  Load();
  EXPECT_EQ(Cids(), QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                 QStringLiteral("Z")}));
}

// Files load in path order, so 2.ff22 comes after 1.ff22 and its person B2 wins the shared card
// number. An unknown number gives an empty cid.
TEST_F(StoreTest, TheCardNumberGivesTheLastPersonHoldingIt) {
  Write(QStringLiteral("1.ff22"), Person("A1", "30001"));
  Write(QStringLiteral("2.ff22"), Person("B2", "30001"));
  Write(QStringLiteral("3.ff22"), Person("C3", "30002"));
  Load();
  EXPECT_EQ(store_.FindCidByIcCode(QStringLiteral("30001")), QStringLiteral("B2"));
  EXPECT_EQ(store_.FindCidByIcCode(QStringLiteral("30002")), QStringLiteral("C3"));
  EXPECT_TRUE(store_.FindCidByIcCode(QStringLiteral("39999")).isEmpty());
}

TEST_F(StoreTest, CustomerTypeOfTheLastPersonWithTheCid) {
  Write(QStringLiteral("1.ff22"), Person("A1", "", 1, 3));
  // A type of -1 counts as having none, so the lookup gives the same answer as for an unknown cid.
  Write(QStringLiteral("2.ff22"), Person("N1", "", 1, -1));
  Write(QStringLiteral("3.ff22"), Person("D1", "", 1, 5));
  Write(QStringLiteral("sub/3.ff22"), Person("D1", "", 1, 6));
  Load();
  struct {
    const char* cid;
    bool found;
    int custType;
  } cases[] = {{"A1", true, 3}, {"N1", false, -1}, {"NOBODY", false, -1}, {"D1", true, 6},
               {"a1", false, -1}};
  for (const auto& c : cases) {
    // A value that no case expects, to show that the output is set to -1 even when the lookup
    // returns false.
    int custType = 42;
    EXPECT_EQ(store_.GetCustType(QString::fromLatin1(c.cid), custType), c.found) << c.cid;
    EXPECT_EQ(custType, c.custType) << c.cid;
  }
  // The index is that of the first D1, behind A1 at 0 and N1 at 1, while the type above came from
  // the later file, which has 6. Both lookups tell upper from lower case.
  EXPECT_EQ(store_.IndexOfCid(QStringLiteral("D1")), 2);
  EXPECT_EQ(store_.IndexOfCid(QStringLiteral("d1")), -1);
}

TEST_F(StoreTest, AddUniqueAddsOneIndependentCopy) {
  TFaceFeatureItem item;
  item.cid = QStringLiteral("A1");
  item.name = QStringLiteral("张三");
  item.custType = 2;
  ASSERT_TRUE(item.SetFeature(Feature(9)));
  EXPECT_TRUE(store_.AddUnique(&item));
  EXPECT_FALSE(store_.AddUnique(&item));
  EXPECT_FALSE(store_.AddUnique(nullptr));
  EXPECT_EQ(store_.Count(), 1);
  // Changing and then clearing the caller's item must not touch the stored person, so the store
  // needs its own copy of the feature bytes.
  item.SetFeature(Feature(10));
  item.ClearFeature();
  EXPECT_EQ(FeatureOf(QStringLiteral("A1")), Feature(9));
  EXPECT_EQ(ItemOf(QStringLiteral("A1")).name, QStringLiteral("张三"));
  store_.Clear();
  EXPECT_EQ(store_.Count(), 0);
}

TEST_F(StoreTest, AnUpdateAddsAndReplacesPersonsButKeepsTheirCardNumbers) {
  Write(QStringLiteral("A1.ff22"), Person("A1", "40001", 1, 1));
  Load();
  // Card number, feature and type all change along with the name, to show which of them an update
  // takes over.
  json changed = Person("A1", "49999", 2, 7);
  changed["name"] = "李四";
  Write(QStringLiteral("A1.ff22"), changed);
  Write(QStringLiteral("N1.ff22"), Person("N1", "40002", 3));
  Write(QStringLiteral("N2.ff22"), Person("N2", "40003", 4));
  // An update finds each file by its cid, so the files here are named after the persons, unlike in
  // the load tests. With false as the second argument, persons who are not listed stay.
  EXPECT_TRUE(store_.UpdateFromList({QStringLiteral("N1"), QStringLiteral("A1"), QStringLiteral("N2")},
                                    false, Folder()));
  // Taken last to first.
  EXPECT_EQ(Cids(), QStringList({QStringLiteral("A1"), QStringLiteral("N2"), QStringLiteral("N1")}));
  // A1 is replaced in its place and keeps card number 40001, not 49999 from the new file. The
  // added N1 gets no card number at all, although its file holds 40002.
  const TFaceFeatureItem& a1 = ItemOf(QStringLiteral("A1"));
  EXPECT_EQ(a1.name, QStringLiteral("李四"));
  EXPECT_EQ(a1.custType, 7);
  EXPECT_EQ(a1.icCode, QStringLiteral("40001"));
  EXPECT_EQ(FeatureOf(QStringLiteral("A1")), Feature(2));
  EXPECT_TRUE(ItemOf(QStringLiteral("N1")).icCode.isEmpty());
  EXPECT_EQ(FeatureOf(QStringLiteral("N1")), Feature(3));
  EXPECT_TRUE(log_.Text().contains(u"Features wait to update, Content as follow: N1,A1,N2"));
  EXPECT_TRUE(log_.Text().contains(u"bAll is false, so exit!"));
}

// The file itself is valid, so it replaces the person, and the old feature is dropped instead of
// kept. Compare the next test, where the file cannot be read as a person.
TEST_F(StoreTest, AnUpdateWithABadFeatureLeavesThePersonWithoutOne) {
  Write(QStringLiteral("A1.ff22"), Person("A1"));
  Load();
  json changed = Person("A1");
  changed["feature"] = facestore_test::Base64(Feature(1, 1031));
  Write(QStringLiteral("A1.ff22"), changed);
  store_.UpdateFromList({QStringLiteral("A1")}, false, Folder());
  EXPECT_EQ(store_.Count(), 1);
  EXPECT_EQ(store_.CountWithFeature(), 0);
}

TEST_F(StoreTest, ACidWithoutAFileOrWithABadOneChangesNothing) {
  Write(QStringLiteral("A1.ff22"), Person("A1", "", 5));
  Load();
  // Cut short after the load, so the person in the store is older than the file. The update must
  // keep that person with Feature(5) and must not add GONE, which has no file.
  WriteRaw(QStringLiteral("A1.ff22"), "{\"cid\": \"A1\", \"feature\": ");
  store_.UpdateFromList({QStringLiteral("A1"), QStringLiteral("GONE")}, false, Folder());
  EXPECT_EQ(Cids(), QStringList({QStringLiteral("A1")}));
  EXPECT_EQ(FeatureOf(QStringLiteral("A1")), Feature(5));
}

TEST_F(StoreTest, RemovingOthersKeepsACidThatDiffersOnlyInCase) {
  Write(QStringLiteral("A1.ff22"), Person("A1"));
  Write(QStringLiteral("B2.ff22"), Person("B2"));
  Write(QStringLiteral("C3.ff22"), Person("C3"));
  Load();
  // With true, persons who are not listed leave the store and their files are deleted. Matching
  // for the removal ignores case, unlike IndexOfCid; an exact match would delete A1 and its file
  // here.
  EXPECT_TRUE(store_.UpdateFromList({QStringLiteral("a1"), QStringLiteral("C3")}, true, Folder()));
  EXPECT_EQ(Cids(), QStringList({QStringLiteral("A1"), QStringLiteral("C3")}));
  EXPECT_TRUE(Exists(QStringLiteral("A1.ff22")));
  EXPECT_FALSE(Exists(QStringLiteral("B2.ff22")));
  EXPECT_TRUE(Exists(QStringLiteral("C3.ff22")));
  EXPECT_TRUE(log_.Text().contains(u"Features removes more completily"));
}

TEST_F(StoreTest, AnUnsafeCidNeverReachesAFile) {
  // A person file beside the feature folder that "../x" would name.
  facestore_test::WriteFile(home_, QStringLiteral("x.ff22"), Person("X9"));
  Write(QStringLiteral("A1.ff22"), Person("A1"));
  Load();
  // Removal is switched on as well, so the file outside the folder must be neither read into the
  // store nor deleted.
  store_.UpdateFromList({QStringLiteral("../x"), QStringLiteral("A1")}, true, Folder());
  EXPECT_EQ(Cids(), QStringList({QStringLiteral("A1")}));
  EXPECT_TRUE(QFile::exists(home_.File(QStringLiteral("x.ff22"))));
  EXPECT_TRUE(log_.Text().contains(u"a cid of 4 characters is not [A-Za-z0-9_-]{1,64}; skipped"));
}

TEST_F(StoreTest, TheLogNamesFilesAndCidsButNoPersonalData) {
  json person = Person("A1", "50001");
  person["name"] = "赵六";
  person["certNo"] = "11010519491231002X";
  person["mobile"] = "13712345678";
  Write(QStringLiteral("A1.ff22"), person);
  person["feature"] = "not-base64";
  // By now person carries the broken feature, so B2 is a valid person with an undecodable feature
  // and C3 also has a wrong custType. Together with the good A1 they drive different log messages.
  Write(QStringLiteral("B2.ff22"), With(person, {{"cid", "B2"}}));
  Write(QStringLiteral("C3.ff22"), With(person, {{"cid", "C3"}, {"custType", "x"}}));
  Load();
  store_.UpdateFromList({QStringLiteral("A1"), QStringLiteral("B2"), QStringLiteral("C3")}, true,
                        Folder());
  const QString log = log_.Text();
  // Proves that the log was captured and that the bad feature was reported; without it the checks
  // for absent text below would also pass on an empty log.
  EXPECT_TRUE(log.contains(u"B2.ff22: feature is not Base64")) << log.toStdString();
  // The first 16 Base64 characters stand for 12 feature bytes, enough to notice a feature that was
  // logged only in part.
  for (const QString& secret : {QStringLiteral("赵六"), QStringLiteral("11010519491231002X"),
                                QStringLiteral("13712345678"), QStringLiteral("50001"),
                                QString::fromStdString(facestore_test::Base64(Feature(1)).substr(0, 16))}) {
    EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
  }
}
