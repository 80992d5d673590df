/*
 * Exercises file searches by extension, the reading of file times and the deletion of old files,
 * on small trees built in a TestHome. Real files cannot easily be given a chosen creation time, so
 * most time and clean-up cases pass a reader made by TimesOf, which answers from a map instead of
 * the disk. The clean-up cases share a fixture that collects the debug log and fixes one age limit
 * per test. They check both the returned count and what is left on disk, since the two can differ.
 */
#include "Public/FileUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <map>

#include "Public/FilePath.h"
#include "Public/LogUtils.h"
#include "support/TestHome.h"

namespace {

// The order in which a folder is walked is not part of what is checked, so both sides of a
// comparison are sorted first.
QStringList Sorted(QStringList list) {
  list.sort();
  return list;
}

}  // namespace

TEST(FindFilesByExt, SearchesTheTreeWithFullPaths) {
  TestHome home;
  // Each name probes one rule: the extension matches in either letter case, a bare "ff22" has no
  // extension, "ff2" and "ff22.bak" are near misses, and a hidden file counts. Upper-case MURNEVA
  // in a name excludes the file, while lower-case murneva does not.
  for (const char* f : {"feature/a.FF22", "feature/b.ff22", "feature/sub/c.ff22",
                        "feature/xMURNEVA.ff22", "feature/murneva.ff22", "feature/d.ff2",
                        "feature/e.ff22.bak", "feature/ff22", "feature/.hidden.ff22"}) {
    home.WriteBytes(QString::fromLatin1(f), "x");
  }
  const QString folder = home.File("feature");
  // The entry already in the list must survive, because FindFilesByExt appends to the caller's
  // list and does not clear it.
  QStringList list = {QStringLiteral("kept")};
  FindFilesByExt(folder, QStringLiteral("ff22"), list);
  EXPECT_EQ(Sorted(list),
            Sorted({"kept", folder + "/a.FF22", folder + "/b.ff22", folder + "/sub/c.ff22",
                    folder + "/murneva.ff22", folder + "/.hidden.ff22"}));
  QStringList all;
  FindFilesByExt(folder, QStringLiteral("*"), all);
  EXPECT_EQ(all.size(), 8);  // every file but the MURNEVA one
}

TEST(FindFilesByExt, DoesNotFollowLinksToFolders) {
  TestHome home;
  home.WriteBytes("feature/sub/c.ff22", "x");
  // The link points back to a folder above itself, so a search that followed it would find c.ff22
  // again through feature/sub/loop, and again below that.
  ASSERT_TRUE(QFile::link(home.File("feature"), home.File("feature/sub/loop")));
  QStringList list;
  FindFilesByExt(home.File("feature"), QStringLiteral("ff22"), list);
  EXPECT_EQ(list, QStringList{home.File("feature/sub/c.ff22")});
  QStringList none;
  FindFilesByExt(home.File("missing"), QStringLiteral("ff22"), none);
  EXPECT_TRUE(none.isEmpty());
}

TEST(GetFileListByExt, GivesBareNames) {
  TestHome home;
  // Subfolders are entered only when their own name has the extension: old.jpg is searched and
  // gives inner.jpg, while plain is passed over together with its skipped.jpg.
  for (const char* f : {"welcome/x.JPG", "welcome/y.jpg", "welcome/z.png", "welcome/jpg",
                        "welcome/old.jpg/inner.jpg", "welcome/plain/skipped.jpg"}) {
    home.WriteBytes(QString::fromLatin1(f), "x");
  }
  EXPECT_EQ(Sorted(GetFileListByExt(home.File("welcome"), QStringLiteral("jpg"))),
            Sorted({"x.JPG", "y.jpg", "inner.jpg"}));
  // Spaces around the folder and the extension, a leading dot and the letter case make no
  // difference to the result.
  EXPECT_EQ(Sorted(GetFileListByExt(QStringLiteral(" ") + home.File("welcome/") + u' ',
                                    QStringLiteral(".JPG "))),
            Sorted({"x.JPG", "y.jpg", "inner.jpg"}));
  EXPECT_TRUE(GetFileListByExt(home.File("nothing"), QStringLiteral("jpg")).isEmpty());
}

// ---- file times ----

namespace {

QDateTime LocalAt(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// Looks a path up by its last component alone, so files of the same name in different folders
// share one entry and the file need not exist. A name not in the map gives an empty optional, as
// if its times could not be read. The map is moved into the reader, so later changes to the
// caller's data do not reach it.
platform::TFileTimeReader TimesOf(std::map<QString, platform::TFileTimes> times) {
  return [times = std::move(times)](const QString& path) -> std::optional<platform::TFileTimes> {
    const auto it = times.find(QFileInfo(path).fileName());
    if (it == times.end()) return std::nullopt;
    return it->second;
  };
}

platform::TFileTimes CreatedAt(const QDateTime& at) {
  platform::TFileTimes t;
  t.created = at.toUTC();
  // The other two times lie far in the future, so a clean-up that judged age by them would delete
  // nothing and the counts would show it.
  t.modified = LocalAt(2099, 1, 1, 0, 0, 0).toUTC();
  t.accessed = t.modified;
  return t;
}

}  // namespace

TEST(GetFileTimeOf, InTwoSecondStepsBetween1980And2107) {
  platform::TFileTimes t;
  // Seconds are cut down to an even number, not rounded to the nearest: 9.999 becomes 8 and 10.001
  // becomes 10.
  t.created = LocalAt(2024, 5, 6, 7, 8, 9, 999).toUTC();
  t.modified = LocalAt(2024, 5, 6, 7, 8, 10, 1).toUTC();
  // Times outside the range are moved to its nearest end: 1975 gives the first moment of 1980, and
  // 2150 further down gives the last two-second step of 2107.
  t.accessed = LocalAt(1975, 1, 1, 0, 0, 0).toUTC();
  const auto reader = TimesOf({{"f", t}});
  EXPECT_EQ(FormatDateTimeMs(GetFileTimeOf("f", kFileTimeCreated, reader)),
            QStringLiteral("2024-05-06 07:08:08.000"));
  EXPECT_EQ(FormatDateTimeMs(GetFileTimeOf("f", kFileTimeWritten, reader)),
            QStringLiteral("2024-05-06 07:08:10.000"));
  EXPECT_EQ(FormatDateTimeMs(GetFileTimeOf("f", kFileTimeAccessed, reader)),
            QStringLiteral("1980-01-01 00:00:00.000"));
  // The first reader keeps its own copy of t, so this change needs a new reader to be seen.
  t.accessed = LocalAt(2150, 1, 1, 0, 0, 0).toUTC();
  EXPECT_EQ(FormatDateTimeMs(GetFileTimeOf("f", kFileTimeAccessed, TimesOf({{"f", t}}))),
            QStringLiteral("2107-12-31 23:59:58.000"));
  EXPECT_EQ(GetFileTimeOf("missing", kFileTimeCreated, reader), 0.0);
  // A kind other than the three constants gives 0.0, the same answer as a file without times.
  EXPECT_EQ(GetFileTimeOf("f", 3, reader), 0.0);
}

TEST(GetFileTimeOf, WithoutACreationTimeTheLastWriteCounts) {
  platform::TFileTimes t;
  t.modified = LocalAt(2024, 5, 6, 7, 8, 10).toUTC();
  t.accessed = t.modified;
  EXPECT_EQ(FormatDateTimeMs(GetFileTimeOf("f", kFileTimeCreated, TimesOf({{"f", t}}))),
            QStringLiteral("2024-05-06 07:08:10.000"));
}

TEST(GetFileTimeOf, RealFiles) {
  TestHome home;
  home.WriteBytes("Log/a.LOG", "x");
  const TDateTime now = NowDateTime();
  const TDateTime created = GetFileTimeOf(home.File("Log/a.LOG"), kFileTimeCreated);
  EXPECT_LE(created, now + 1.0 / 86400);
  // The lower bound is loose because the stored time may be cut by up to two seconds and the file
  // was written before now was taken.
  EXPECT_GT(created, now - 5.0 / 86400);
  EXPECT_EQ(GetFileTimeOf(home.File("Log/none.LOG"), kFileTimeCreated), 0.0);
}

// ---- clean-up ----

namespace {

class CleanUp : public testing::Test {
 protected:
  void SetUp() override {
    SetDebugSink([this](QStringView line) { log_ << line.toString(); });
  }
  // The sink captures this and writes to log_, so it must be removed before the fixture is
  // destroyed.
  void TearDown() override { ResetDebugSink(); }
  QString Log() const { return log_.join(u'\n'); }

  TestHome home_;
  QStringList log_;
  // The start-up's limit: 15 days before now.
  const QDateTime now_ = QDateTime::currentDateTime();
  // Computed from now_, which must stay declared above it because members are initialised in
  // declaration order. File ages built from the same now_ do not shift while a test runs.
  const TDateTime limit_ = DateTimeFromQDateTime(now_.addDays(-15));
};

}  // namespace

TEST_F(CleanUp, FifteenDaysOldGoesFourteenDaysTwentyThreeHoursStays) {
  home_.WriteBytes("Log/young.LOG", "x");
  home_.WriteBytes("Log/old.LOG", "x");
  home_.WriteBytes("Log/sub/older.LOG", "x");
  // The young file is one hour inside the limit and the old one a minute past it. The subfolder
  // and its file are a year old and still stay, because only files directly in the folder are
  // candidates.
  const auto reader = TimesOf({{"young.LOG", CreatedAt(now_.addDays(-14).addSecs(-23 * 3600))},
                               {"old.LOG", CreatedAt(now_.addDays(-15).addSecs(-60))},
                               {"sub", CreatedAt(now_.addYears(-1))},
                               {"older.LOG", CreatedAt(now_.addYears(-1))}});
  EXPECT_EQ(DeleteOldFiles(home_.File("Log"), limit_, reader), 1);
  EXPECT_TRUE(QFile::exists(home_.File("Log/young.LOG")));
  EXPECT_FALSE(QFile::exists(home_.File("Log/old.LOG")));
  EXPECT_TRUE(QFile::exists(home_.File("Log/sub/older.LOG")));
  EXPECT_TRUE(QFileInfo(home_.File("Log/sub")).isDir());
}

// A photo folder is named by hand; only the pictures the program writes
// there go, however old the rest.
TEST_F(CleanUp, WithASuffixOnlyFilesOfThatNameGo) {
  for (const char* name : {"tray.jpg", "notes.txt", "scan.JPG", "face.jpg.txt", "photo.jpeg"}) {
    home_.WriteBytes(QStringLiteral("photo/dish/") + QLatin1String(name), "x");
  }
  home_.WriteBytes("photo/dish/young.jpg", "x");
  const auto old = CreatedAt(now_.addYears(-1));
  const auto reader = TimesOf({{"tray.jpg", old},
                               {"notes.txt", old},
                               {"scan.JPG", old},
                               {"face.jpg.txt", old},
                               {"photo.jpeg", old},
                               {"young.jpg", CreatedAt(now_.addDays(-1))}});
  // The suffix is compared with the end of the name and its letter case counts, so only tray.jpg
  // goes. scan.JPG stays despite its age, and young.jpg matches but is too recent.
  EXPECT_EQ(DeleteOldFiles(home_.File("photo/dish"), limit_, reader, QStringLiteral(".jpg")), 1);
  EXPECT_EQ(
      QDir(home_.File("photo/dish")).entryList(QDir::Files, QDir::Name).join(u',').toStdString(),
      "face.jpg.txt,notes.txt,photo.jpeg,scan.JPG,young.jpg");
}

TEST_F(CleanUp, LinksAndOtherEntriesAreNotFiles) {
  home_.WriteBytes("photo/face/keep/target.jpg", "x");
  ASSERT_TRUE(
      QFile::link(home_.File("photo/face/keep/target.jpg"), home_.File("photo/face/link.jpg")));
  ASSERT_TRUE(QFile::link(home_.File("photo/face/keep"), home_.File("photo/face/dirlink")));
  const auto old = CreatedAt(now_.addYears(-1));
  // Old times are supplied for the links and the target alike, so age cannot be what spares them.
  // Neither the links nor the file reached through them may go.
  const auto reader = TimesOf({{"link.jpg", old}, {"dirlink", old}, {"target.jpg", old}});
  EXPECT_EQ(DeleteOldFiles(home_.File("photo/face"), limit_, reader), 0);
  EXPECT_TRUE(QFileInfo(home_.File("photo/face/link.jpg")).isSymLink());
  EXPECT_TRUE(QFile::exists(home_.File("photo/face/keep/target.jpg")));
}

TEST_F(CleanUp, AFileThatCannotBeDeletedStillCounts) {
  home_.WriteBytes("Log/locked/stuck.LOG", "x");
  // Removing a file needs write permission on its folder, so taking that away makes the deletion
  // fail. Execute permission stays, otherwise the exists check below could not look inside.
  QFile::setPermissions(home_.File("Log/locked"), QFile::ReadOwner | QFile::ExeOwner);
  const auto reader = TimesOf({{"stuck.LOG", CreatedAt(now_.addYears(-1))}});
  const int count = DeleteOldFiles(home_.File("Log/locked"), limit_, reader);
  const bool stillThere = QFile::exists(home_.File("Log/locked/stuck.LOG"));
  // Write permission returns before the checks, so that the folder's contents can be removed again
  // afterwards.
  QFile::setPermissions(home_.File("Log/locked"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(count, 1);
  if (stillThere) {  // root may delete it anyway
    EXPECT_TRUE(Log().contains(u"could not be deleted"));
  }
}

TEST_F(CleanUp, NoFolderNothingDeleted) {
  home_.WriteBytes("old.LOG", "x");
  const auto reader = TimesOf({{"old.LOG", CreatedAt(now_.addYears(-1))}});
  // An empty folder name must not be taken for the current or the program folder, where old.LOG
  // would be old enough to go.
  EXPECT_EQ(DeleteOldFiles(QString(), limit_, reader), 0);
  EXPECT_EQ(DeleteOldFiles(home_.File("missing"), limit_, reader), 0);
  EXPECT_TRUE(QFile::exists(home_.File("old.LOG")));
}

TEST_F(CleanUp, RefusesFoldersThatMustNeverBeCleaned) {
  // A hand-edited photo folder pointing at the program folder, above it, at
  // home or at the root.
  home_.WriteBytes("SYSTEM.INI", "x");
  home_.WriteBytes("photo/face/keep.jpg", "x");
  const auto old = CreatedAt(now_.addYears(-1));
  const auto reader = TimesOf({{"SYSTEM.INI", old}, {"keep.jpg", old}});
  const QString parent = QFileInfo(home_.Path() + "..").canonicalFilePath();
  ASSERT_TRUE(QFile::link(home_.Path(), home_.File("photo/face/apphome")));
  // The forbidden folders are also given in disguise, once with ".." steps and once through a
  // link, so comparing the text of the paths would not be enough to refuse them.
  for (const QString& folder :
       {home_.Path(), home_.Path() + "photo/face/../..", parent, home_.File("photo/face/apphome"),
        QStringLiteral("/"), QDir::homePath()}) {
    // Emptied for each folder, so that a refusal logged for an earlier one cannot satisfy the
    // check for this one.
    log_.clear();
    EXPECT_EQ(DeleteOldFiles(folder, limit_, reader), 0) << folder.toStdString();
    EXPECT_TRUE(Log().contains(u"is not cleaned")) << folder.toStdString();
  }
  EXPECT_TRUE(QFile::exists(home_.File("SYSTEM.INI")));
  // A folder inside the program folder is cleaned as usual.
  EXPECT_EQ(DeleteOldFiles(home_.File("photo/face"), limit_, reader), 1);
}
