#pragma once
// The program's folders and files. Everything lives under the program folder:
// the executable's folder, or VELMORA_HOME when that is set. Every folder
// result ends with '/'.

#include <QString>

class TFilePath {
 public:
  static QString AppPath();
  // Points the program folder elsewhere for the rest of the run (tests, and a
  // start-up that was told where its folder is). An empty path goes back to
  // the default.
  static void SetAppPath(const QString& folder);

  static QString DataPath() { return AppPath() + QStringLiteral("Data/"); }
  static QString LanguagePath() { return AppPath() + QStringLiteral("Language/"); }
  static QString LanguageFile(const QString& name) { return LanguagePath() + name; }
  static QString ParaPath() { return AppPath() + QStringLiteral("Para/"); }
  static QString LogPath() { return AppPath() + QStringLiteral("Log/"); }
  static QString FacePhotoPath() { return AppPath() + QStringLiteral("photo/face/"); }
  static QString DishPhotoPath() { return AppPath() + QStringLiteral("photo/dish/"); }
  static QString DishPicPath() { return AppPath() + QStringLiteral("Pic/dish/"); }
  static QString SystemPngPath() { return AppPath() + QStringLiteral("Png/System/"); }
  static QString VoicePath() { return AppPath() + QStringLiteral("Voice/"); }
  static QString FeaturePath() { return AppPath() + QStringLiteral("feature/"); }
  static QString SystemIniFile() { return AppPath() + QStringLiteral("SYSTEM.INI"); }
  static QString CSConfigFile() { return ParaPath() + QStringLiteral("CSConfig.occ"); }
  static QString DBCreatorFile() { return AppPath() + QStringLiteral("Database/DBCreator.dat"); }
  static QString ConsTmpFile() { return DataPath() + QStringLiteral("ConsTmp.ocd"); }
  // The archive queue of today (the day of the call).
  static QString ConsDataFile();
};
