// The simulated reader library's own controls: a control file read again
// when it changes, refused knobs, the call log.
#include "payment/reader/SimLibrary.h"

#include "payment/vendor/CardReader.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLibrary>

#include <fcntl.h>
#include <sys/stat.h>

using nlohmann::json;

namespace {

// Calls the library's functions through pointers resolved here, without the reader in between,
// while sim_ sets the state of that same library and reads it back.
class SimTest : public testing::Test {
 protected:
  void SetUp() override {
    lib_.setFileName(SimLibrary::Path());
    readIdCard_ = reinterpret_cast<TReadIdCard>(lib_.resolve("ReadIdCard"));
    getPort_ = reinterpret_cast<TGetReadCardPort>(lib_.resolve("GetReadCardPort"));
    ASSERT_NE(readIdCard_, nullptr);
    ASSERT_NE(getPort_, nullptr);
    // Starts at a value other than 0, so a call that leaves the status untouched fails the check
    // below.
    int32_t status = -1;
    getPort_(&status, 3);
    ASSERT_EQ(status, 0);
  }
  // Asks on port 3, the port SetUp opened. A nonzero result means a card answered; the serial
  // itself is not looked at.
  bool CardThere() {
    uint32_t serial = 0;
    uint32_t second = 0;
    return readIdCard_(&serial, &second, 3) != 0;
  }
  void WriteControl(const QByteArray& text, int secondsAgo) {
    home_.WriteBytes(QStringLiteral("control.json"), text);
    // Each version gets a time of its own, however fast the test runs.
    const QByteArray path = QFile::encodeName(home_.File(QStringLiteral("control.json")));
    // A larger secondsAgo gives an older file. The test passes 20, 10 and 5, so each version is
    // newer than the one before and counts as changed.
    struct timespec times[2] = {{1700000000 - secondsAgo, 0}, {1700000000 - secondsAgo, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
  }

  TestHome home_;
  SimLibrary sim_;
  QLibrary lib_;
  TReadIdCard readIdCard_ = nullptr;
  TGetReadCardPort getPort_ = nullptr;
};

TEST_F(SimTest, TheControlFileIsReadAgainWhenItChanges) {
  WriteControl(R"({"card": {"present": true, "serial": 7}})", 20);
  sim_.Control({{"controlFile", home_.File(QStringLiteral("control.json")).toStdString()}});
  EXPECT_TRUE(CardThere());
  WriteControl(R"({"card": {"present": false}})", 10);
  EXPECT_FALSE(CardThere());
  sim_.Control({{"card", {{"present", true}}}});
  EXPECT_TRUE(CardThere());  // the file did not change, so it is not applied again
  // Cut off in the middle of "true". The file is new but cannot be parsed, so the card set before
  // stays present and the failure shows up in controlError.
  WriteControl(R"({"card": {"present": tru)", 5);
  EXPECT_TRUE(CardThere());
  EXPECT_NE(sim_.State()["controlError"], "");
}

TEST_F(SimTest, ARefusedControlChangesNothing) {
  int result = 0;
  // One valid knob together with an unknown one. The error names the unknown knob, and wrongKey
  // must stay false, so a control is applied as a whole or not at all.
  const json answer = sim_.ControlText(R"({"wrongKey": true, "wrongKnob": 1})", &result);
  EXPECT_EQ(result, -1);
  EXPECT_NE(answer["error"].get<std::string>().find("wrongKnob"), std::string::npos);
  EXPECT_EQ(sim_.State()["wrongKey"], false);
  sim_.ControlText("not json", &result);
  EXPECT_EQ(result, -1);
}

TEST_F(SimTest, CallsAreLoggedAndWrittenToTheCallLogFile) {
  const QString file = home_.File(QStringLiteral("calls.log"));
  sim_.Control({{"callLogFile", file.toStdString()}, {"card", {{"present", true}, {"serial", 9}}}});
  EXPECT_TRUE(CardThere());
  const json calls = sim_.CallsOf("ReadIdCard");
  // SetUp only opened the port, so CardThere made the single ReadIdCard call.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["serial"], 9);
  EXPECT_EQ(calls[0]["result"], 1);
  // json::parse takes exactly one value, so this also shows that the file holds this one call and
  // nothing else.
  EXPECT_EQ(json::parse(home_.ReadBytes(QStringLiteral("calls.log")).toStdString()), calls[0]);
}

}  // namespace
