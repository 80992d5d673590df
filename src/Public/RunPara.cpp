/*
 * Moves the terminal's settings between the profile document and a TRunPara. Reading takes the
 * whole set at once, with a default-constructed TRunPara supplying most defaults and the program
 * folder the picture paths. Saving works by group: a selector names the fields that
 * CopyRunParaGroup transfers between two structs and that WriteRunParaGroup puts into the
 * document. Two values are enciphered in the document and plain in the struct, so both directions
 * depend on s3desKey. Only the document passed in is changed here; getting it onto disk is up to
 * the caller.
 */
#include "Public/RunPara.h"

#include "Public/Ciphers.h"
#include "platform/ProfileIni.h"

#include <QStringList>

namespace {

const QString kSys = QStringLiteral("SYSTEM");
// sShopId lives in [System]; the names compare without case, so it is the
// same section.
const QString kShopSection = QStringLiteral("System");

QString ReadSecret(const platform::ProfileDoc& ini, const QString& key, const QString& desKey,
                   TRunParaReadNotes* notes) {
  const QString stored = ini.ReadString(kSys, key);
  const QString plain = Decrypt3DES(stored, desKey);
  // Stored text that deciphers to nothing means the key does not fit, which would otherwise look
  // like a setting never made. Only the key's name is noted, and a caller that passes no notes
  // simply goes without.
  if (!stored.isEmpty() && plain.isEmpty() && notes) notes->unreadableSecrets << key;
  return plain;
}

}  // namespace

TRunPara ReadRunPara(const platform::ProfileDoc& ini, const QString& appPath,
                     TRunParaReadNotes* notes) {
  TRunPara p;
  // Stays untouched as the source of defaults, so a default is changed in the struct's declaration
  // and not here.
  const TRunPara d;
  p.bFrist = ini.ReadBool(kSys, u"bFrist", d.bFrist);
  p.sPosID = ini.ReadString(kSys, u"sPosID", d.sPosID);
  p.sReaderPort = ini.ReadString(kSys, u"sReaderPort", d.sReaderPort);
  p.sReaderLib = ini.ReadString(kSys, u"sReaderLib", d.sReaderLib);
  // The cast keeps the low eight bits: a stored 257 arrives as 1.
  p.iTypeIndex = static_cast<uint8_t>(ini.ReadInteger(kSys, u"iTypeIndex", d.iTypeIndex));
  p.bAutoRun = ini.ReadBool(kSys, u"bAutoRun", d.bAutoRun);
  p.iRunDelay = ini.ReadInteger(kSys, u"iRunDelay", d.iRunDelay);
  p.iRunMode = ini.ReadInteger(kSys, u"iRunMode", d.iRunMode);
  p.sDBServer = ini.ReadString(kSys, u"sDBServer", d.sDBServer);
  p.sDBLoginName = ini.ReadString(kSys, u"sDBLoginName", d.sDBLoginName);
  p.sDBLoginPW = ini.ReadString(kSys, u"sDBLoginPW", d.sDBLoginPW);
  p.sDBDataName = ini.ReadString(kSys, u"sDBDataName", d.sDBDataName);
  p.sDBProvider = ini.ReadString(kSys, u"sDBProvider", d.sDBProvider);
  p.iDBTimeOut = ini.ReadInteger(kSys, u"iDBTimeOut", d.iDBTimeOut);
  p.bUseYKT = ini.ReadBool(kSys, u"bUseYKT", d.bUseYKT);
  p.iConnSystemFlow = ini.ReadInteger(kSys, u"iConnSystemFlow", d.iConnSystemFlow);
  p.sCardIP = ini.ReadString(kSys, u"sCardIP", d.sCardIP);
  p.iCardPort = ini.ReadInteger(kSys, u"iCardPort", d.iCardPort);
  p.bUseFace = ini.ReadBool(kSys, u"bUseFace", d.bUseFace);
  p.iFaceRecCap = ini.ReadInteger(kSys, u"iFaceRecCap", d.iFaceRecCap);
  p.sFeaturesUrl = ini.ReadString(kSys, u"sFeaturesUrl", d.sFeaturesUrl);
  p.sFeatureSerialNo = ini.ReadString(kSys, u"sFeatureSerialNo", d.sFeatureSerialNo);
  p.fFaceRecScore = ini.ReadFloat(kSys, u"fFaceRecScore", d.fFaceRecScore);
  p.fFaceSizeMin = ini.ReadInteger(kSys, u"fFaceSizeMin", d.fFaceSizeMin);
  p.sFaceEngineLib = ini.ReadString(kSys, u"sFaceEngineLib", d.sFaceEngineLib);
  // Needs bUseFace, read above. With face recognition off the stored value is ignored and the
  // field is 0, and a sysSet save from this struct writes that 0 unless the field was changed in
  // between.
  p.imPayType = p.bUseFace ? ini.ReadInteger(kSys, u"imPayType", d.imPayType) : 0;
  p.bPayMethod = ini.ReadBool(kSys, u"bPayMethod", d.bPayMethod);
  p.iPayMethod = ini.ReadInteger(kSys, u"iPayMethod", d.iPayMethod);
  p.UrlStr = ini.ReadString(kSys, u"UrlStr", d.UrlStr);
  // Must be read before sSignKey and applyId, which are deciphered with it; with the field still
  // empty neither could be read.
  p.s3desKey = ini.ReadString(kSys, u"s3desKey", d.s3desKey);
  p.sSignKey = ReadSecret(ini, QStringLiteral("sSignKey"), p.s3desKey, notes);
  p.sShopId = ini.ReadString(kShopSection, u"sShopId", d.sShopId);
  p.applyId = ReadSecret(ini, QStringLiteral("applyId"), p.s3desKey, notes);
  p.bprintClk = ini.ReadBool(kSys, u"bprintClk", d.bprintClk);
  p.bprintTag = ini.ReadBool(kSys, u"bprintTag", d.bprintTag);
  p.bprintHand = ini.ReadBool(kSys, u"bprintHand", d.bprintHand);
  p.kdj = ini.ReadInteger(kSys, u"kdj", d.kdj);
  p.bDoubleScreen = ini.ReadBool(kSys, u"bDoubleScreen", d.bDoubleScreen);
  p.iIDVer = ini.ReadInteger(kSys, u"iIDVer", d.iIDVer);
  p.bBigFront = ini.ReadBool(kSys, u"bBigFront", d.bBigFront);
  p.sEKTOPath = ini.ReadString(kSys, u"sEKTOPath", d.sEKTOPath);
  p.fRecScore = ini.ReadFloat(kSys, u"fRecScore", d.fRecScore);
  p.sDsPayUrl = ini.ReadString(kSys, u"sDsPayUrl", d.sDsPayUrl);
  p.sPayCAFile = ini.ReadString(kSys, u"sPayCAFile", d.sPayCAFile);
  p.sDeviceNo = ini.ReadString(kSys, u"sDeviceNo", d.sDeviceNo);
  p.sDsLib = ini.ReadString(kSys, u"sDsLib", d.sDsLib);
  p.sDsCipherLib = ini.ReadString(kSys, u"sDsCipherLib", d.sDsCipherLib);
  p.sPosLib = ini.ReadString(kSys, u"sPosLib", d.sPosLib);
  p.bDishCollection = ini.ReadBool(kSys, u"bDishCollection", d.bDishCollection);
  p.bSavePhoto = ini.ReadBool(kSys, u"bSavePhoto", d.bSavePhoto);
  // With photos switched off both paths stay empty, even if the document holds them. With photos
  // on and no stored path, an appPath of "/opt/pos/" gives "/opt/pos/photo/face/".
  if (p.bSavePhoto) {
    p.sFacePhotoPath = ini.ReadString(kSys, u"sFacePhotoPath", appPath + QStringLiteral("photo/face/"));
    p.sDishPhotoPath = ini.ReadString(kSys, u"sDishPhotoPath", appPath + QStringLiteral("photo/dish/"));
  }
  // Read whatever bSavePhoto and bDishCollection say, so this path has its default even while both
  // are off.
  p.sDishCollectPath = ini.ReadString(kSys, u"sDishCollectPath", appPath + QStringLiteral("Pic/dish/"));
  p.bUseRolePay = ini.ReadBool(kSys, u"bUseRolePay", d.bUseRolePay);
  p.iActiveFaceDelay = ini.ReadInteger(kSys, u"iActiveFaceDelay", d.iActiveFaceDelay);
  p.iArchiveKeepDays = ini.ReadInteger(kSys, u"iArchiveKeepDays", d.iArchiveKeepDays);
  return p;
}

// These names must match the branches of CopyRunParaGroup and WriteRunParaGroup, which do nothing
// for a selector they do not know. The comparison is case-sensitive.
bool IsRunParaSelector(const QString& selector) {
  return selector == u"DB" || selector == u"sysSet" || selector == u"ikdj" ||
         selector == u"bFrist";
}

void CopyRunParaGroup(const QString& selector, const TRunPara& f, TRunPara& t) {
  // Kept apart from the chain below because sysSet includes the database fields: it passes through
  // this block and then through its own, while DB ends here.
  if (selector == u"DB" || selector == u"sysSet") {
    t.sDBServer = f.sDBServer;
    t.sDBLoginName = f.sDBLoginName;
    t.sDBLoginPW = f.sDBLoginPW;
    t.sDBDataName = f.sDBDataName;
  }
  // A field added to this group has to be added to the sysSet branch of WriteRunParaGroup as well;
  // otherwise the copy in memory and the stored settings drift apart.
  if (selector == u"sysSet") {
    t.sPosID = f.sPosID;
    t.sReaderPort = f.sReaderPort;
    t.iTypeIndex = f.iTypeIndex;
    t.bAutoRun = f.bAutoRun;
    t.iRunDelay = f.iRunDelay;
    t.bUseYKT = f.bUseYKT;
    t.sCardIP = f.sCardIP;
    t.iCardPort = f.iCardPort;
    t.iConnSystemFlow = f.iConnSystemFlow;
    t.bUseFace = f.bUseFace;
    t.sFeaturesUrl = f.sFeaturesUrl;
    t.fFaceRecScore = f.fFaceRecScore;
    t.imPayType = f.imPayType;
    t.sFeatureSerialNo = f.sFeatureSerialNo;
    t.iFaceRecCap = f.iFaceRecCap;
    t.fFaceSizeMin = f.fFaceSizeMin;
    t.bPayMethod = f.bPayMethod;
    t.iPayMethod = f.iPayMethod;
    t.UrlStr = f.UrlStr;
    t.applyId = f.applyId;
    t.sSignKey = f.sSignKey;
    t.sShopId = f.sShopId;
    t.bDishCollection = f.bDishCollection;
  } else if (selector == u"ikdj") {
    t.kdj = f.kdj;
  } else if (selector == u"bFrist") {
    t.bFrist = f.bFrist;
  }
}

bool WriteRunParaGroup(const QString& selector, const TRunPara& p, platform::ProfileDoc& ini,
                       QStringList* skipped, QStringList* refused) {
  // Can only turn false, and a problem with one key does not stop the others: the rest of the
  // group is still written. An unknown selector writes nothing and leaves it true, so callers
  // check with IsRunParaSelector first.
  bool complete = true;
  // A text value holding a line break is refused by the file: it stays as
  // stored, and the save reports it.
  const auto text = [&](const QString& section, const QString& key, const QString& value) {
    // Numbers and switches bypass this helper, as their text cannot contain a line break.
    if (!ini.WriteString(section, key, value)) {
      complete = false;
      if (refused) *refused << key;
    }
  };
  // Shared by the DB and sysSet branches, so both store the same four connection keys.
  const auto db = [&] {
    text(kSys, QStringLiteral("sDBServer"), p.sDBServer);
    text(kSys, QStringLiteral("sDBLoginName"), p.sDBLoginName);
    text(kSys, QStringLiteral("sDBLoginPW"), p.sDBLoginPW);
    text(kSys, QStringLiteral("sDBDataName"), p.sDBDataName);
  };
  const auto secret = [&](const QString& key, const QString& plain) {
    // With a key too short to encipher, what is stored stays: writing the
    // empty cipher text would silently delete the stored secret.
    if (p.s3desKey.size() < 24) {
      // An empty secret loses nothing by being left out, so it is not reported. With a
      // 23-character s3desKey and sSignKey "abc", the stored value stays, "sSignKey" goes into the
      // skipped list and the result is false.
      if (!plain.isEmpty()) {
        complete = false;
        if (skipped) *skipped << key;
      }
      return;
    }
    // Enciphering uses the s3desKey of the same struct whose key the sysSet branch stores, so
    // ReadSecret can later decipher the value with the key found beside it.
    text(kSys, key, Encrypt3DES(plain, p.s3desKey));
  };
  if (selector == u"DB") {
    db();
  } else if (selector == u"sysSet") {
    text(kSys, QStringLiteral("sPosID"), p.sPosID);
    text(kSys, QStringLiteral("sReaderPort"), p.sReaderPort);
    ini.WriteInteger(kSys, u"iTypeIndex", p.iTypeIndex);
    ini.WriteBool(kSys, u"bAutoRun", p.bAutoRun);
    ini.WriteInteger(kSys, u"iRunDelay", p.iRunDelay);
    db();
    ini.WriteBool(kSys, u"bUseYKT", p.bUseYKT);
    ini.WriteInteger(kSys, u"iConnSystemFlow", p.iConnSystemFlow);
    text(kSys, QStringLiteral("sCardIP"), p.sCardIP);
    ini.WriteInteger(kSys, u"iCardPort", p.iCardPort);
    ini.WriteBool(kSys, u"bUseFace", p.bUseFace);
    ini.WriteInteger(kSys, u"iFaceRecCap", p.iFaceRecCap);
    text(kSys, QStringLiteral("sFeaturesUrl"), p.sFeaturesUrl);
    text(kSys, QStringLiteral("sFeatureSerialNo"), p.sFeatureSerialNo);
    ini.WriteFloat(kSys, u"fFaceRecScore", p.fFaceRecScore);
    ini.WriteInteger(kSys, u"fFaceSizeMin", p.fFaceSizeMin);
    ini.WriteInteger(kSys, u"imPayType", p.imPayType);
    ini.WriteBool(kSys, u"bPayMethod", p.bPayMethod);
    ini.WriteInteger(kSys, u"iPayMethod", p.iPayMethod);
    text(kSys, QStringLiteral("UrlStr"), p.UrlStr);
    text(kSys, QStringLiteral("s3desKey"), p.s3desKey);
    secret(QStringLiteral("sSignKey"), p.sSignKey);
    text(kShopSection, QStringLiteral("sShopId"), p.sShopId);
    secret(QStringLiteral("applyId"), p.applyId);
    ini.WriteBool(kSys, u"bDishCollection", p.bDishCollection);
  } else if (selector == u"ikdj") {
    // The two single-key groups touch nothing else, so a change to one of these values can be
    // saved without writing the other settings.
    ini.WriteInteger(kSys, u"kdj", p.kdj);
  } else if (selector == u"bFrist") {
    ini.WriteBool(kSys, u"bFrist", p.bFrist);
  }
  // False means that at least one value was not stored; the two lists, where given, tell which and
  // why.
  return complete;
}
