#pragma once
// The terminal's settings, section [SYSTEM] of SYSTEM.INI. Each field is
// named after its key. Readers hold an immutable snapshot; a screen that
// edits settings works on a copy and hands it to TAppRunClass::SaveRunPara.

#include <QString>
#include <QStringList>

#include <cstdint>

namespace platform {
class ProfileDoc;
}

struct TRunPara {
  bool bFrist = false;
  QString sPosID = QStringLiteral("00001");
  QString sReaderPort = QStringLiteral("COM3");
  // The card reader's vendor library (relative to the program folder); empty:
  // no reader.
  QString sReaderLib;
  uint8_t iTypeIndex = 0;
  bool bAutoRun = false;
  int32_t iRunDelay = 0;
  int32_t iRunMode = 0;
  QString sDBServer = QStringLiteral("(local)");
  QString sDBLoginName = QStringLiteral("sa");
  // No password is built in; a deployment puts its own into SYSTEM.INI.
  QString sDBLoginPW;
  QString sDBDataName = QStringLiteral("Velmora");
  // Which database backend the pool speaks: "SQLite" (a file in Data/, the
  // default, so a fresh counter runs without a server) or "SQL Server".
  QString sDBProvider = QStringLiteral("SQLite");
  int32_t iDBTimeOut = 15;
  bool bUseYKT = true;
  int32_t iConnSystemFlow = 0;
  QString sCardIP = QStringLiteral("127.0.0.1");
  int32_t iCardPort = 41489;
  bool bUseFace = false;
  int32_t iFaceRecCap = -1;
  QString sFeaturesUrl;
  QString sFeatureSerialNo;
  double fFaceRecScore = 0.8;
  int32_t fFaceSizeMin = 220;
  // The face engine's library (relative to the program folder); empty: no
  // face engine.
  QString sFaceEngineLib;
  int32_t imPayType = 0;
  bool bPayMethod = true;
  int32_t iPayMethod = 0;
  QString UrlStr;
  QString s3desKey;
  QString sSignKey;  // deciphered; stored enciphered under s3desKey
  QString sShopId;
  QString applyId;  // deciphered; stored enciphered under s3desKey
  bool bprintClk = true;
  bool bprintTag = true;
  bool bprintHand = true;
  int32_t kdj = 0;
  bool bDoubleScreen = true;
  int32_t iIDVer = 1;
  bool bBigFront = true;
  QString sEKTOPath;
  double fRecScore = 0.7;
  QString sDsPayUrl;
  // A CA file for payment services whose certificates come from the site's
  // own CA; empty: the system's store. Verification is never switched off.
  QString sPayCAFile;
  QString sDeviceNo;
  // The vendor libraries of the DS terminal, the DS face-pay cipher and the
  // Tovk POS terminal: a file in the program folder or an absolute path;
  // empty leaves that device off.
  QString sDsLib;
  QString sDsCipherLib;
  QString sPosLib;
  bool bDishCollection = false;
  bool bSavePhoto = true;
  QString sFacePhotoPath;
  QString sDishPhotoPath;
  QString sDishCollectPath;
  bool bUseRolePay = false;
  int32_t iActiveFaceDelay = 500;
  // Days an archive queue Data/ConsData<YYYYMMDD>.ocd is kept; the start-up
  // deletes older ones. 0 keeps them all.
  int32_t iArchiveKeepDays = 90;

  bool operator==(const TRunPara&) const = default;
};

// What reading SYSTEM.INI found besides the values.
struct TRunParaReadNotes {
  // Enciphered values are stored but s3desKey cannot read them.
  QStringList unreadableSecrets;
};

// Reads every key with its default; `appPath` (with '/') gives the default
// photo and sample folders.
TRunPara ReadRunPara(const platform::ProfileDoc& ini, const QString& appPath,
                     TRunParaReadNotes* notes = nullptr);

// The keys a SaveRunPara selector copies and writes. Unknown selectors have
// no group.
bool IsRunParaSelector(const QString& selector);
void CopyRunParaGroup(const QString& selector, const TRunPara& from, TRunPara& to);

// Writes the selector's keys from `para`. The enciphered keys are left as
// stored when s3desKey is too short to encipher them; a value that should
// have been written then makes the result false, with the key named in
// `skipped`. A text holding a line break is not written either: false, with
// the key named in `refused`.
bool WriteRunParaGroup(const QString& selector, const TRunPara& para, platform::ProfileDoc& ini,
                       QStringList* skipped = nullptr, QStringList* refused = nullptr);
