/*
 * Switches the autostart entry on and off in a temporary config folder and checks both the result
 * code and what is left on disk. ConfigHome points XDG_CONFIG_HOME at that folder and restores the
 * variable afterwards. It does not create the folder: a test makes it first, or leaves it out to
 * get NoConfigFolder. The table at the end checks only the text of the Exec line, without touching
 * any file.
 */
#include "platform/AutoStart.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

using platform::TAutoStartResult;

// XDG_CONFIG_HOME points into a folder of the test while it lives.
class ConfigHome {
 public:
  explicit ConfigHome(const QString& sub = QStringLiteral("config")) {
    // qgetenv gives an empty array for an unset variable as well as an empty one, so had_ records
    // which it was and the destructor can unset it again.
    saved_ = qgetenv("XDG_CONFIG_HOME");
    had_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    path_ = dir_.path() + u'/' + sub;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path_));
  }
  ~ConfigHome() {
    if (had_) {
      qputenv("XDG_CONFIG_HOME", saved_);
    } else {
      qunsetenv("XDG_CONFIG_HOME");
    }
  }
  QString Path() const { return path_; }
  QString Entry() const { return path_ + QStringLiteral("/autostart/TOVK_Velmora.desktop"); }
  // A missing entry reads as empty, so comparing with the expected text also proves that the file
  // exists.
  QByteArray Read() const {
    QFile f(Entry());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

 private:
  QTemporaryDir dir_;
  QString path_;
  QByteArray saved_;
  bool had_ = false;
};

TEST(AutoStart, SwitchingOnWritesTheEntryInTheAutostartFolder) {
  ConfigHome home;
  // Only the config folder itself is made here; SetAutoStart adds the autostart folder below it.
  ASSERT_TRUE(QDir().mkpath(home.Path()));
  const auto outcome = platform::SetAutoStart(true, QStringLiteral("/opt/velmora/velmora"), {});
  EXPECT_EQ(outcome.result, TAutoStartResult::Written);
  EXPECT_EQ(home.Read(),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Velmora\n"
            "Exec=\"/opt/velmora/velmora\" -zd\n"
            "Terminal=false\n");
  // Switched on again, the entry is replaced, not doubled.
  EXPECT_EQ(platform::SetAutoStart(true, QStringLiteral("/opt/other"), {}).result,
            TAutoStartResult::Written);
  EXPECT_TRUE(home.Read().contains("Exec=\"/opt/other\" -zd\n"));
  EXPECT_EQ(QDir(home.Path() + QStringLiteral("/autostart")).entryList(QDir::Files).size(), 1);
}

TEST(AutoStart, SwitchingOffDeletesTheEntryAndIsQuietWhenThereIsNone) {
  ConfigHome home;
  ASSERT_TRUE(QDir().mkpath(home.Path()));
  ASSERT_EQ(platform::SetAutoStart(true, QStringLiteral("/p"), {}).result,
            TAutoStartResult::Written);
  EXPECT_EQ(platform::SetAutoStart(false, QStringLiteral("/p"), {}).result,
            TAutoStartResult::Removed);
  EXPECT_FALSE(QFile::exists(home.Entry()));
  // Nothing is left to delete, yet the answer is still Removed: what counts is that no entry
  // remains.
  EXPECT_EQ(platform::SetAutoStart(false, QStringLiteral("/p"), {}).result,
            TAutoStartResult::Removed);
}

TEST(AutoStart, AMissingConfigFolderTakesNoEntry) {
  ConfigHome home(QStringLiteral("absent"));
  // Off is refused as well as on, although there would be nothing to delete. The last check makes
  // sure neither call created the folder.
  for (const bool on : {true, false}) {
    EXPECT_EQ(platform::SetAutoStart(on, QStringLiteral("/p"), {}).result,
              TAutoStartResult::NoConfigFolder);
  }
  EXPECT_FALSE(QFileInfo::exists(home.Path()));
}

TEST(AutoStart, AnUnwritableEntryIsReportedAndKept) {
  ConfigHome home;
  ASSERT_TRUE(QDir().mkpath(home.Path() + QStringLiteral("/autostart")));
  {
    QFile f(home.Entry());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old\n");
  }
  // Read-only for everyone. The check depends on an ordinary user, since root may write regardless
  // of the mode.
  ASSERT_EQ(::chmod(QFile::encodeName(home.Entry()).constData(), 0444), 0);
  const auto outcome = platform::SetAutoStart(true, QStringLiteral("/p"), {});
  EXPECT_EQ(outcome.result, TAutoStartResult::WriteFailed);
  // The message names the file, so an operator can find the one that could not be written.
  EXPECT_TRUE(outcome.error.contains(home.Entry())) << outcome.error.toStdString();
  // The failed write must not have emptied the old entry.
  EXPECT_EQ(home.Read(), "old\n");
}

TEST(AutoStart, AnEntryThatCannotBeDeletedIsReported) {
  ConfigHome home;
  // A folder in the entry's place cannot be removed as a file.
  ASSERT_TRUE(QDir().mkpath(home.Entry() + QStringLiteral("/inside")));
  const auto off = platform::SetAutoStart(false, QStringLiteral("/p"), {});
  EXPECT_EQ(off.result, TAutoStartResult::RemoveFailed);
  EXPECT_FALSE(off.error.isEmpty());
  // A folder cannot be opened for writing, so switching on fails in the same place.
  EXPECT_EQ(platform::SetAutoStart(true, QStringLiteral("/p"), {}).result,
            TAutoStartResult::WriteFailed);
  EXPECT_TRUE(QFileInfo(home.Entry()).isDir());
}

TEST(AutoStart, ARelativeConfigHomeIsIgnored) {
  const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", "relative/config");
  // The XDG rules accept absolute paths only, so the default below the home folder is used. The
  // expected path ends in a slash.
  EXPECT_EQ(platform::AutoStartConfigFolder(), QDir::homePath() + QStringLiteral("/.config/"));
  qputenv("XDG_CONFIG_HOME", saved);
}

// One row of the table: an empty home gives a plain command, any other puts env and a quoted
// VELMORA_HOME in front of the program.
struct ExecCase {
  const char* program;
  const char* home;
  const char* execLine;  // as it stands in the file
};

class AutoStartExec : public testing::TestWithParam<ExecCase> {};

// A quote in the path shows the two steps: quoting turns " into \", then the string escape doubles
// the backslash to \\". A single backslash becomes two and then four, while a percent sign is only
// doubled.
TEST_P(AutoStartExec, QuotesTheProgramAsTheDesktopEntryWantsIt) {
  const ExecCase& c = GetParam();
  const QByteArray entry =
      platform::AutoStartEntry(QString::fromUtf8(c.program), QString::fromUtf8(c.home));
  // Exec is the fourth line, after the group header, Type and Name; the size check guards the
  // index.
  const QList<QByteArray> lines = entry.split('\n');
  ASSERT_GE(lines.size(), 4);
  EXPECT_EQ(lines[3], QByteArray(c.execLine));
}

// Written by hand from the desktop entry rules: quoting (\" \` \$ \\), %%
// for a percent sign, then the string escapes (a backslash doubled again).
INSTANTIATE_TEST_SUITE_P(
    Table, AutoStartExec,
    testing::Values(
        ExecCase{"/opt/velmora/velmora", "", R"(Exec="/opt/velmora/velmora" -zd)"},
        ExecCase{"/home/op/my apps/velmora", "", R"(Exec="/home/op/my apps/velmora" -zd)"},
        ExecCase{"/srv/a\"b/v", "", R"(Exec="/srv/a\\"b/v" -zd)"},
        ExecCase{"/srv/$HOME/`x`/v", "", R"(Exec="/srv/\\$HOME/\\`x\\`/v" -zd)"},
        ExecCase{"/srv/back\\slash/v", "", R"(Exec="/srv/back\\\\slash/v" -zd)"},
        ExecCase{"/srv/100%/v", "", R"(Exec="/srv/100%%/v" -zd)"},
        ExecCase{"/srv/收银/velmora", "", "Exec=\"/srv/收银/velmora\" -zd"},
        ExecCase{"/opt/v/velmora", "/var/lib/velmora home",
                 R"(Exec=env "VELMORA_HOME=/var/lib/velmora home" "/opt/v/velmora" -zd)"}));

}  // namespace
