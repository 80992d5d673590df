#pragma once
// What the face store's tests share: features made by the fixtures' rule,
// feature files laid out in a test's program folder, and the store's log
// file (FaceComparison.log) read back.

#include "Public/LogUtils.h"
#include "platform/Gbk.h"
#include "support/TestHome.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>

namespace facestore_test {

// 1032 bytes (i * 7 + seed) % 256, as data/make_fixtures.py makes them.
inline QByteArray Feature(int seed, int size = 1032) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 256);
  return bytes;
}

// A file of data/, made by data/make_fixtures.py.
inline QByteArray Fixture(const char* name) {
  QFile f(TestSourceDir() + QStringLiteral("/payment/facestore/data/") + QLatin1String(name));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline std::string Base64(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }

// A page element; the feature is left out for seed -1.
inline nlohmann::ordered_json Person(const std::string& cid, const std::string& icCode = "",
                                     int featureSeed = 1, int custType = 1) {
  nlohmann::ordered_json j = {{"cid", cid},          {"featureVer", 1},
                              {"certNo", "110101199001011234"},
                              {"icCode", icCode},    {"name", "张三"},
                              {"mobile", "13900001111"}, {"custType", custType}};
  if (featureSeed >= 0) j["feature"] = Base64(Feature(featureSeed));
  return j;
}

// Writes the element as the file at `relative` (GBK, two-blank indent).
inline void WriteFile(const TestHome& home, const QString& relative,
                      const nlohmann::ordered_json& element) {
  home.WriteBytes(relative, platform::GbkEncode(QString::fromStdString(element.dump(2))));
}

// Points the store's log at the test's program folder for the test's time.
class StoreLog {
 public:
  explicit StoreLog(const TestHome& home) : home_(home) {
    FinalizeAsyncLog();
    InitAsyncLog(home.File(QStringLiteral("Log/FaceComparison.log")));
  }
  ~StoreLog() { FinalizeAsyncLog(); }
  QString Text() const {
    AsyncLog()->Flush();
    return platform::GbkDecode(home_.ReadBytes(QStringLiteral("Log/FaceComparison.log")));
  }

 private:
  const TestHome& home_;
};

}  // namespace facestore_test
