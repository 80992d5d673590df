/*
 * Turns one element of the feature page into a person's file and such a file back into an item.
 * Writing goes from the cid check through the depth check, the JSON dump and the escaping to an
 * atomic write; reading goes from the size limit through decoding and parsing to the member
 * checks. Both directions share the cid rule and the size limit, so the reader does not refuse a
 * written file for either. Failures come back as false with a reason in words, and nothing is kept
 * between calls but the per-thread code page converters.
 */
#include "payment/facestore/FeatureFile.h"

#include "platform/AtomicFile.h"
#include "platform/Gbk.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <limits>
#include <utility>
#include <vector>

namespace payment::facestore {

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// The notes below spell this bound out as {1,64}; change them with it.
constexpr int kMaxCidLength = 64;
// Page elements are flat objects; a deeper one is no person and would only
// cost stack when it is written out.
constexpr int kMaxElementDepth = 16;

// A missing or null member reads as empty; any other type than a text
// makes the file no person.
bool TextMember(const json& j, const char* name, QString& out, QString& note) {
  const auto it = j.find(name);
  if (it == j.end() || it->is_null()) {
    out.clear();
    return true;
  }
  if (!it->is_string()) {
    note = QStringLiteral("member \"%1\" is not a text").arg(QLatin1String(name));
    return false;
  }
  out = QString::fromStdString(it->get_ref<const std::string&>());
  return true;
}

// The parser keeps numbers without a sign as unsigned and negative ones as signed, so each kind is
// compared in its own type before the cast. 2147483648 arrives unsigned and is refused, -5 arrives
// signed and passes, and 3.0 is refused because it is a floating-point number.
bool IntegerMember(const json& j, const char* name, int& out, QString& note) {
  const auto it = j.find(name);
  if (it == j.end() || it->is_null()) {
    out = 0;
    return true;
  }
  if (it->is_number_integer()) {
    const bool fits = it->is_number_unsigned()
                          ? it->get<uint64_t>() <= uint64_t{std::numeric_limits<int>::max()}
                          : it->get<int64_t>() >= std::numeric_limits<int>::min() &&
                                it->get<int64_t>() <= std::numeric_limits<int>::max();
    if (fits) {
      out = static_cast<int>(it->get<int64_t>());
      return true;
    }
  }
  note = QStringLiteral("member \"%1\" is not a 32-bit integer").arg(QLatin1String(name));
  return false;
}

// The feature member: Base64 of exactly kFeatureSize bytes, CR LF pairs
// inside ignored. Anything else leaves the item without a feature.
void TakeFeature(const json& j, TFaceFeatureItem& item, QString& note) {
  item.ClearFeature();
  const auto it = j.find("feature");
  if (it == j.end() || it->is_null()) return;
  if (!it->is_string()) {
    note = QStringLiteral("feature is not a text; the person has no feature");
    return;
  }
  const std::string& text = it->get_ref<const std::string&>();
  if (text.empty()) return;
  QByteArray base64 = QByteArray::fromStdString(text);
  // The strict decoding below stops at any character outside the Base64 alphabet, so the line
  // breaks must go first. A lone LF is not removed and costs the person the feature.
  base64.replace("\r\n", "");
  const auto decoded =
      QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || !item.SetFeature(decoded.decoded)) {
    note = decoded ? QStringLiteral("feature decodes to %1 bytes, not %2; the person has no "
                                    "feature")
                         .arg(decoded.decoded.size())
                         .arg(kFeatureSize)
                   : QStringLiteral("feature is not Base64; the person has no feature");
  }
}

// Walks the element with its own list instead of recursion, so a very deep element cannot use up
// the call stack here. The root counts as 1 and a flat object with members as 2. The walk ends at
// the first node beyond the limit, so the result is then 17, however deep the element really is.
int Depth(const ordered_json& root) {
  int deepest = 0;
  std::vector<std::pair<const ordered_json*, int>> pending{{&root, 1}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    if (depth > kMaxElementDepth) break;
    if (node->is_structured()) {
      for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
    }
  }
  return deepest;
}

// Whether the character reads back from code page 936 as itself.
bool GbkRoundTrips(QStringView unit) {
  // Made once per thread, as this runs for each non-ASCII character. The resets below keep an
  // error or a half character of one call out of the next.
  thread_local QStringEncoder encoder("GBK");
  thread_local QStringDecoder decoder("GBK");
  encoder.resetState();
  // The encoder works only when its result is turned into bytes, so hasError() means something
  // only after this line.
  const QByteArray bytes = encoder.encode(unit);
  if (encoder.hasError()) return false;
  decoder.resetState();
  const QString back = decoder.decode(bytes);
  return !decoder.hasError() && back == unit;
}

// The JSON text with every character that code page 936 cannot carry as a
// \u escape (a pair of them beyond the basic plane). Such characters occur
// only inside JSON strings, where an escape means the same.
QString EscapeForGbk(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size();) {
    const QChar c = text[i];
    const qsizetype n =
        c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    const QStringView unit(text.constData() + i, n);
    if (c.unicode() < 0x80 || (!c.isSurrogate() && GbkRoundTrips(unit))) {
      out += unit;
    } else {
      for (const QChar u : unit) {
        out += QStringLiteral("\\u%1").arg(u.unicode(), 4, 16, QLatin1Char('0'));
      }
    }
    i += n;
  }
  return out;
}

}  // namespace

// Compares plain ASCII ranges, because QChar's letter and digit tests would also let through
// characters of other scripts. Slashes and dots fail, so "../x" names no file.
bool IsSafeCid(QStringView cid) {
  if (cid.isEmpty() || cid.size() > kMaxCidLength) return false;
  for (const QChar c : cid) {
    const char16_t u = c.unicode();
    const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                    (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
    if (!ok) return false;
  }
  return true;
}

QString FeatureFileName(const QString& folder, const QString& cid) {
  if (!IsSafeCid(cid)) return {};
  QString path = folder;
  if (!path.isEmpty() && !path.endsWith(u'/')) path += u'/';
  return path + cid + QStringLiteral(".ff22");
}

// The item is emptied first and then filled member by member, so after false it may hold some of
// them and must not be used. After true the note can still be filled, when only the feature was
// refused.
bool ParseFeatureFile(QByteArrayView bytes, bool readIcCode, TFaceFeatureItem& item,
                      QString& note) {
  note.clear();
  item = TFaceFeatureItem();
  if (bytes.size() > kMaxFeatureFileSize) {
    note = QStringLiteral("larger than %1 bytes").arg(kMaxFeatureFileSize);
    return false;
  }
  const std::string text = platform::GbkDecode(bytes).toStdString();
  // With exceptions turned off, bad JSON gives a discarded value, which has to be asked for before
  // any other use.
  const json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) {
    note = QStringLiteral("not JSON");
    return false;
  }
  if (!j.is_object()) {
    note = QStringLiteral("not a JSON object");
    return false;
  }
  if (!TextMember(j, "cid", item.cid, note)) return false;
  if (item.cid.isEmpty()) {
    note = QStringLiteral("no cid");
    return false;
  }
  if (!IsSafeCid(item.cid)) {
    // The cid itself stays out of the log: it may hold line breaks.
    note = QStringLiteral("cid of %1 characters is not [A-Za-z0-9_-]{1,64}").arg(item.cid.size());
    return false;
  }
  // Read into a local first: a card number of the wrong type refuses the file even when readIcCode
  // is false, and a good one is then simply not taken over.
  QString icCode;
  if (!TextMember(j, "certNo", item.certNo, note) || !TextMember(j, "name", item.name, note) ||
      !TextMember(j, "mobile", item.mobile, note) || !TextMember(j, "icCode", icCode, note) ||
      !IntegerMember(j, "custType", item.custType, note)) {
    return false;
  }
  if (readIcCode) item.icCode = icCode;
  TakeFeature(j, item, note);
  return true;
}

bool ReadFeatureFile(const QString& path, bool readIcCode, TFaceFeatureItem& item, QString& note) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    note = QStringLiteral("cannot be read: %1").arg(file.errorString());
    return false;
  }
  // One byte more than allowed tells a file that is too large.
  const QByteArray bytes = file.read(kMaxFeatureFileSize + 1);
  return ParseFeatureFile(bytes, readIcCode, item, note);
}

QByteArray FeatureFileText(const ordered_json& element) {
  // Must come before the dump, which calls itself for each level of nesting.
  if (!element.is_object() || Depth(element) > kMaxElementDepth) return {};
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default one would throw.
  const std::string dumped = element.dump(2, ' ', false, ordered_json::error_handler_t::replace);
  return platform::GbkEncode(EscapeForGbk(QString::fromStdString(dumped)));
}

bool WriteFeatureFile(const QString& folder, const ordered_json& element, QString& why) {
  // Asking a JSON value that is no object yields end() here, so one test covers both a wrong
  // element and a missing cid.
  const auto cid = element.is_object() ? element.find("cid") : element.end();
  if (cid == element.end() || !cid->is_string()) {
    why = QStringLiteral("the element has no cid");
    return false;
  }
  const QString path = FeatureFileName(folder, QString::fromStdString(cid->get<std::string>()));
  if (path.isEmpty()) {
    why = QStringLiteral("the cid is not [A-Za-z0-9_-]{1,64}");
    return false;
  }
  const QByteArray text = FeatureFileText(element);
  // The element is known to be an object by now, so the depth is what makes the text empty.
  if (text.isEmpty()) {
    why = QStringLiteral("the element is nested too deep");
    return false;
  }
  if (text.size() > kMaxFeatureFileSize) {
    why = QStringLiteral("the file would be %1 bytes, over %2").arg(text.size()).arg(kMaxFeatureFileSize);
    return false;
  }
  // Reached only after all checks, so a refused element leaves no folder behind. The result is not
  // looked at: a folder that could not be made shows as a failed write.
  QDir().mkpath(folder);
  // Names, identity numbers and phone numbers: owner-only.
  if (!platform::WriteFileAtomically(path, text)) {
    why = QStringLiteral("%1 cannot be written").arg(path);
    return false;
  }
  return true;
}

}  // namespace payment::facestore
