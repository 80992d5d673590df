#pragma once
// File searches by extension and the clean-up of old logs and photos.

#include "Public/DateTimeUtils.h"
#include "platform/FileTimes.h"

#include <QString>
#include <QStringList>

// Appends folder + "/" + name of every file under the folder (sub-folders
// searched depth first, links to folders not followed) whose extension is
// ".ext" without regard to case, or of every file when ext is "*"; names
// holding "MURNEVA" are skipped. The list is not cleared.
void FindFilesByExt(const QString& folder, const QString& ext, QStringList& list);

// The bare names of the files in the folder whose names end in the extension
// (point optional) without regard to case; entries that are folders with
// such names are searched the same way and their names added. Empty when the
// folder does not exist.
QStringList GetFileListByExt(const QString& folder, const QString& ext);

constexpr int kFileTimeCreated = 0;
constexpr int kFileTimeWritten = 1;
constexpr int kFileTimeAccessed = 2;

// The file's creation (falling back to its last write where the file system
// keeps no creation time), last write or last access time, local, in
// two-second steps between 1980 and 2107. 0 when there is no such file.
TDateTime GetFileTimeOf(const QString& fileName, int kind,
                        const platform::TFileTimeReader& reader = {});

// Deletes the regular files directly in the folder created before the limit
// and returns how many there were (a file that cannot be deleted still
// counts). Sub-folders and what they hold are left alone. The root, the
// user's home, the program folder and any folder holding it are refused: a
// log line, nothing deleted, 0. With a `suffix` (such as ".jpg", compared as
// it is written) only files whose names end in it are considered.
int DeleteOldFiles(const QString& folder, TDateTime limit,
                   const platform::TFileTimeReader& reader = {}, const QString& suffix = {});
