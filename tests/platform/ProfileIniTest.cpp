/*
 * Checks how INI text in code page 936 is read and written, both through a file on disk and
 * through an in-memory document. The file tests put exact bytes into a TestHome, call
 * ProfileIni::WriteString on the path and compare the bytes left behind. The document tests go
 * from FromBytes through the readers or writers and, where bytes matter, on to ToBytes. Two
 * tables, WriteCase and NumberCase, hold the rules that fit in a row. Writes are compared as bytes
 * rather than as parsed values, because line ends, key spelling and undecodable text must survive
 * a save.
 */
#include "platform/ProfileIni.h"

#include <gtest/gtest.h>

#include <QFile>
#include <sys/stat.h>

#include "platform/Gbk.h"
#include "support/TestHome.h"

using platform::ProfileDoc;
namespace ProfileIni = platform::ProfileIni;

namespace {

// Turns a readable UTF-16 literal into the bytes a GBK file would hold. The view ends at the
// terminating null, so the text cannot contain a null character itself.
QByteArray Gbk(const char16_t* text) { return platform::GbkEncode(QStringView(text)); }

// One write and its outcome: a file holding before, then WriteString(section, key, value), must
// hold after. The name becomes part of the test's name, so googletest needs it unique and made of
// ASCII letters, digits or underscores.
struct WriteCase {
  const char* name;
  // Null and an empty string are different inputs here: an empty string would create a file of no
  // bytes before the write.
  const char16_t* before;  // nullptr: no file
  const char16_t* section;
  const char16_t* key;
  const char16_t* value;
  const char16_t* after;
};

class ProfileWrite : public testing::TestWithParam<WriteCase> {};

}  // namespace

TEST_P(ProfileWrite, WritesByteForByte) {
  const WriteCase& c = GetParam();
  TestHome home;
  const QString path = home.File(QStringLiteral("SYSTEM.INI"));
  if (c.before) home.WriteBytes(QStringLiteral("SYSTEM.INI"), Gbk(c.before));
  // ASSERT rather than EXPECT, since comparing the file after a refused write would add a second,
  // misleading failure.
  ASSERT_TRUE(ProfileIni::WriteString(path, c.section, c.key, c.value));
  EXPECT_EQ(home.ReadBytes(QStringLiteral("SYSTEM.INI")), Gbk(c.after));
}

// Section and key match without regard to case, and the file's spelling stays: writing sPosID=9
// over "SPOSID = 1" gives "SPOSID=9", with the blanks around the equals sign gone. Of two equal
// keys the first is written. A new key goes after the last non-blank line of its section, and a
// new section after existing text gets a blank line before it. A written line ends in CR LF even
// among LF lines, and an unfinished last line is closed before a key is added after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWrite,
    testing::Values(WriteCase{"MissingFile", nullptr, u"SYSTEM", u"sPosID", u"00001",
                              u"[SYSTEM]\r\nsPosID=00001\r\n"},
                    WriteCase{"RewriteKeepsCommentsOrderAndSpelling",
                              u"; counter 3\r\n[system]\r\nSPOSID = 1\r\njunk line\r\nx=2\r\n",
                              u"SYSTEM", u"sPosID", u"9",
                              u"; counter 3\r\n[system]\r\nSPOSID=9\r\njunk line\r\nx=2\r\n"},
                    WriteCase{"DuplicateKeyFirstIsWritten", u"[S]\r\nk=1\r\nk=2\r\n", u"s", u"K",
                              u"3", u"[S]\r\nk=3\r\nk=2\r\n"},
                    WriteCase{"NewKeyBeforeBlankLineOfNextSection",
                              u"[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n", u"a", u"c", u"红烧肉",
                              u"[A]\r\na=1\r\nc=红烧肉\r\n\r\n[B]\r\nb=2\r\n"},
                    WriteCase{"NewSectionAtTheEnd", u"[A]\r\na=1\r\n", u"System", u"sShopId", u"88",
                              u"[A]\r\na=1\r\n\r\n[System]\r\nsShopId=88\r\n"},
                    WriteCase{"UntouchedLinesKeepTheirLineFeeds", u"[A]\na=1\nb=2", u"A", u"b",
                              u"3", u"[A]\na=1\nb=3\r\n"},
                    WriteCase{"NewKeyAfterALastLineWithoutItsEnd", u"[A]\r\na=1", u"A", u"b", u"2",
                              u"[A]\r\na=1\r\nb=2\r\n"},
                    WriteCase{"ChineseValueReplaced", u"[LANGUAGE]\r\n1=旧\r\n", u"LANGUAGE", u"1",
                              u"结算", u"[LANGUAGE]\r\n1=结算\r\n"},
                    WriteCase{"EmptyValue", u"[S]\r\nk=1\r\n", u"S", u"k", u"", u"[S]\r\nk=\r\n"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// A save changes the lines it writes and nothing else: a comment in UTF-8
// (not code page 936) and a line with its own line end come back byte for
// byte.
TEST(ProfileWriteFile, LinesTheSaveDoesNotChangeStayByteForByte) {
  TestHome home;
  const QByteArray utf8Comment = QStringLiteral("; 说明：收银台一号\r\n").toUtf8();
  // Only sPosID=1 ends in a bare LF. Its rewritten form ends in CR LF, while the lines around it
  // keep their bytes. The odd line is not valid GBK, so decoding the whole file and encoding it
  // again would damage it.
  const QByteArray before = utf8Comment + Gbk(u"[SYSTEM]\r\nsPosID=1\nname=红烧肉\r\n") +
                            QByteArray("odd \xff\xfe line\r\n");
  home.WriteBytes(QStringLiteral("SYSTEM.INI"), before);
  const QString path = home.File(QStringLiteral("SYSTEM.INI"));
  ASSERT_TRUE(ProfileIni::WriteString(path, u"SYSTEM", u"sPosID", u"2"));
  // The new key is expected after the odd line: that line has no equals sign, but it is not blank,
  // so it still counts as the section's last content.
  ASSERT_TRUE(ProfileIni::WriteString(path, u"SYSTEM", u"sReaderPort", u"COM4"));
  EXPECT_EQ(home.ReadBytes(QStringLiteral("SYSTEM.INI")),
            utf8Comment + Gbk(u"[SYSTEM]\r\nsPosID=2\r\nname=红烧肉\r\n") +
                QByteArray("odd \xff\xfe line\r\nsReaderPort=COM4\r\n"));
}

// No value can add a line: the writer refuses a CR or LF anywhere in it and
// leaves the file as it was.
TEST(ProfileWriteFile, LineBreaksAreRefused) {
  TestHome home;
  home.WriteBytes(QStringLiteral("SYSTEM.INI"), "[S]\r\nk=1\r\n");
  const QString path = home.File(QStringLiteral("SYSTEM.INI"));
  // Covers CR LF, a bare LF and a bare CR at the very end. Were the first value accepted, the file
  // would gain a separate key bFrist below k.
  for (const char16_t* value : {u"2\r\nbFrist=1", u"2\nx=1", u"2\r"}) {
    EXPECT_FALSE(ProfileIni::WriteString(path, u"S", u"k", value));
  }
  // Names are checked as well as values. The section name in the next call would otherwise close
  // [S] early and open a section T.
  EXPECT_FALSE(ProfileIni::WriteString(path, u"S", u"k\nx", u"2"));
  EXPECT_FALSE(ProfileIni::WriteString(path, u"S]\r\n[T", u"k", u"2"));
  EXPECT_EQ(home.ReadBytes(QStringLiteral("SYSTEM.INI")), QByteArray("[S]\r\nk=1\r\n"));
  // The document's own writers refuse too, so the rule does not depend on going through a file. A
  // formatted integer cannot contain a line break, which leaves the key as the part to test there.
  // ToBytes shows that a refused write leaves no partial edit.
  ProfileDoc doc = ProfileDoc::FromBytes("[S]\r\nk=1\r\n");
  EXPECT_FALSE(doc.WriteInteger(u"S", u"k\r", 2));
  EXPECT_FALSE(doc.WriteString(u"S", u"k", u"a\nb"));
  EXPECT_EQ(doc.ToBytes(), QByteArray("[S]\r\nk=1\r\n"));
}

// Read and written back unchanged, any file comes out as it went in.
TEST(ProfileRead, AnUnchangedDocumentGivesBackItsBytes) {
  // The inputs are chosen to break a parser that normalizes: no bytes at all, a last line without
  // an end, lone CRs inside a line, a trailing blank line, and bytes that do not decode in code
  // page 936, one of them directly before a line feed.
  for (const QByteArray& bytes :
       {QByteArray(), QByteArray("x"), QByteArray("\n"), QByteArray("a\r\r\nb\rc"),
        QByteArray("[S]\nk=1\n\n"), QByteArray("\x81\n\xfe\xfe=\x80\r\n"),
        Gbk(u"[LANGUAGE]\r\n0=结算\r\n1=设置")}) {
    // Prints the input in hex on failure, because control characters and undecodable bytes would
    // be unreadable in the test log.
    EXPECT_EQ(ProfileDoc::FromBytes(bytes).ToBytes(), bytes) << bytes.toHex().constData();
  }
}

TEST(ProfileRead, WindowsProfileRules) {
  // The text packs one rule into each line: a key above the first section belongs to no section,
  // blanks around key and value are dropped, a surrounding pair of double quotes is removed, the
  // first duplicate wins, and a line starting with a semicolon is no key.
  const ProfileDoc doc = ProfileDoc::FromBytes(
      Gbk(u"top=ignored\r\n[SYSTEM]\r\n sPosID =  00007  \r\nquoted=\"a b\"\r\ndup=first\r\n"
          u"dup=second\r\n;k=comment\r\nname=红烧肉\r\n[system]\r\nlater=x\r\n"));
  EXPECT_EQ(doc.ReadString(u"system", u"SPOSID"), QStringLiteral("00007"));
  EXPECT_EQ(doc.ReadString(u"SYSTEM", u"quoted"), QStringLiteral("a b"));
  EXPECT_EQ(doc.ReadString(u"SYSTEM", u"dup"), QStringLiteral("first"));
  EXPECT_EQ(doc.ReadString(u"SYSTEM", u"name"), QStringLiteral("红烧肉"));
  // Value returns an optional, which lets a missing key be told from a key with an empty value.
  EXPECT_FALSE(doc.Value(u"SYSTEM", u"k"));
  // The first of two sections with one name is the one read.
  EXPECT_FALSE(doc.Value(u"SYSTEM", u"later"));
  EXPECT_FALSE(doc.Value(u"SYSTEM", u"top"));
  // The whole section at once reads as the keys one by one.
  const QHash<QString, QString> all = doc.SectionValues(u"system");
  // The four are sPosID, quoted, dup and name. The duplicate counts once, and neither the comment
  // nor the key of the second [system] section is included.
  EXPECT_EQ(all.size(), 4);
  // The lookup uses sposid although the file spells it sPosID, so the hash has to hold its keys in
  // lower case. The "?" fallback keeps a key missing on both sides from passing: the hash would
  // give an empty string, which differs from "?".
  for (const char16_t* key : {u"sposid", u"quoted", u"dup", u"name"}) {
    EXPECT_EQ(all.value(QString::fromUtf16(key)),
              doc.Value(u"SYSTEM", key).value_or(QStringLiteral("?")));
  }
  EXPECT_TRUE(doc.SectionValues(u"NONE").isEmpty());
}

// The text is what follows "v=" in the file, and the same text goes through both readers. An
// expected -1 means the reader fell back to the default it was given.
struct NumberCase {
  const char16_t* text;
  int integer;   // with default -1
  double real;   // with default -1
};

class ProfileNumbers : public testing::TestWithParam<NumberCase> {};

TEST_P(ProfileNumbers, ParseOrDefault) {
  const NumberCase& c = GetParam();
  // The line is joined from three byte strings so that an empty text still gives a complete line,
  // "v=" with nothing after it.
  const ProfileDoc doc =
      ProfileDoc::FromBytes(Gbk(u"[S]\r\nv=") + Gbk(c.text) + QByteArray("\r\n"));
  EXPECT_EQ(doc.ReadInteger(u"S", u"v", -1), c.integer);
  EXPECT_DOUBLE_EQ(doc.ReadFloat(u"S", u"v", -1), c.real);
}

// A leading $ or 0x marks hexadecimal for the integer reader alone: $1F is 1*16+15 = 31, while the
// float reader gives the default. "0.7" is not cut to 0 as an integer. 99999999999 is above
// 2147483647, so the integer reader gives the default instead of wrapping, and a double holds it
// exactly. "1 2" is refused as a whole, not read as 1.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileNumbers,
                         testing::Values(NumberCase{u"12", 12, 12}, NumberCase{u"-5", -5, -5},
                                         NumberCase{u"$1F", 31, -1}, NumberCase{u"0x10", 16, -1},
                                         NumberCase{u"abc", -1, -1}, NumberCase{u"", -1, -1},
                                         NumberCase{u"0.7", -1, 0.7},
                                         NumberCase{u"99999999999", -1, 99999999999.0},
                                         NumberCase{u"1 2", -1, -1}));

TEST(ProfileRead, BooleansAreNonZeroIntegers) {
  // Each default is the opposite of what a stored number should give, so a=2 and b=0 cannot pass
  // by falling back. The value x is no integer and takes the default, just as a missing key does.
  const ProfileDoc doc = ProfileDoc::FromBytes("[S]\r\na=2\r\nb=0\r\nc=x\r\n");
  EXPECT_TRUE(doc.ReadBool(u"S", u"a", false));
  EXPECT_FALSE(doc.ReadBool(u"S", u"b", true));
  EXPECT_TRUE(doc.ReadBool(u"S", u"c", true));
  EXPECT_FALSE(doc.ReadBool(u"S", u"missing", false));
}

TEST(ProfileWriteFile, FloatsAndBooleansAreWrittenAsTheReadersExpect) {
  // Starts from an empty document, so the first write also creates [S], with no blank line before
  // it. 0.7 is written without rounding noise, 220 without a decimal point and true as 1, forms
  // that the number readers accept.
  ProfileDoc doc;
  doc.WriteFloat(u"S", u"f", 0.7);
  doc.WriteFloat(u"S", u"g", 220);
  doc.WriteBool(u"S", u"b", true);
  doc.WriteInteger(u"S", u"i", -1);
  EXPECT_EQ(doc.ToBytes(), QByteArray("[S]\r\nf=0.7\r\ng=220\r\nb=1\r\ni=-1\r\n"));
}

TEST(ProfileWriteFile, ReadOnlyFileIsAFailureAndStaysUnchanged) {
  TestHome home;
  home.WriteBytes(QStringLiteral("SYSTEM.INI"), "[S]\r\nk=1\r\n");
  const QString path = home.File(QStringLiteral("SYSTEM.INI"));
  // Mode 0444 bars opening the file for writing, but by itself it does not stop a rename over the
  // file. A writer that replaces files therefore has to heed the mode of the old one.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
  EXPECT_FALSE(ProfileIni::WriteString(path, u"S", u"k", u"2"));
  EXPECT_EQ(home.ReadBytes(QStringLiteral("SYSTEM.INI")), QByteArray("[S]\r\nk=1\r\n"));
}

TEST(ProfileWriteFile, NewFilesAreOwnerOnly) {
  TestHome home;
  const QString path = home.File(QStringLiteral("SYSTEM.INI"));
  ASSERT_TRUE(ProfileIni::WriteString(path, u"S", u"k", u"1"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  // The mask drops the file type bits that st_mode also carries. 0600 leaves read and write to the
  // owner and nothing to group or others, whatever a usual umask would have allowed.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A missing file is created by a write, but missing parent folders are not: the call reports
// false.
TEST(ProfileWriteFile, MissingFolderIsAFailure) {
  TestHome home;
  EXPECT_FALSE(ProfileIni::WriteString(home.File(QStringLiteral("no/such/SYSTEM.INI")), u"S",
                                       u"k", u"1"));
}
