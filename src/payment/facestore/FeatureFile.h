#pragma once
// The feature file: one person per file, feature/<cid>.ff22, holding one
// element of the face-pass platform's feature page as JSON text in code
// page 936. The feature download writes them, the store reads them.
//
// Everything in them came from the platform, so a file is read as outside
// input: a file that is not a person (not JSON, a member of the wrong type,
// no cid or one that cannot name a file, too large) is skipped, never half
// read; a cid names a file only when it is [A-Za-z0-9_-]{1,64}, so no
// platform reply can reach outside the feature folder.

#include "payment/facestore/FaceFeatureItem.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace payment::facestore {

// Larger files are not read (a person's file is about 2 KiB).
inline constexpr qsizetype kMaxFeatureFileSize = 64 * 1024;

bool IsSafeCid(QStringView cid);
// folder + cid + ".ff22"; empty for an unsafe cid.
QString FeatureFileName(const QString& folder, const QString& cid);

// Parses a feature file's bytes into the item: cid, certNo, name, mobile,
// custType and, with readIcCode, icCode; a missing (or null) text reads as
// empty, a missing custType as 0. The feature is Base64 of exactly
// kFeatureSize bytes, CR LF pairs inside ignored; any other feature leaves
// the person without one (and says so in `note`), as the card and role
// lookups still need the person. False, with the reason in `note`, when the
// file is no person at all.
bool ParseFeatureFile(QByteArrayView bytes, bool readIcCode, TFaceFeatureItem& item,
                      QString& note);
// Reads the file (a file over kMaxFeatureFileSize is not read) and parses it.
bool ReadFeatureFile(const QString& path, bool readIcCode, TFaceFeatureItem& item, QString& note);

// The file text of a page element: JSON with two-blank indentation in code
// page 936, the characters that code page lacks written as \u escapes (so
// the file reads back to the same text). Empty when the element cannot be
// written (not an object, nested too deep).
QByteArray FeatureFileText(const nlohmann::ordered_json& element);
// Writes the element as the file of its cid in the folder (made when
// missing), atomically: a crash leaves the old file or the new one, never
// half of one. False, with the reason, for an element without a safe cid,
// one whose file would be too large, or a failed write.
bool WriteFeatureFile(const QString& folder, const nlohmann::ordered_json& element, QString& why);

}  // namespace payment::facestore
