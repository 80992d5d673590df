// face-sim-maker: a person for the simulated face engine. It writes the
// person's camera pictures (PNG, with the face marker of README.md) and the
// person's feature file (<cid>.ff22: one element of the face-pass platform's
// feature page as JSON in code page 936), and can print that element for a
// simulated platform. It shares the marker and the feature with the library
// (FaceSimModel) and nothing with the program.
#include "FaceSimModel.h"

#include <nlohmann/json.hpp>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringEncoder>

#include <cstdio>

namespace {

// Picture coordinates of the marker, right and bottom exclusive: 170,60,470,420 is 300 wide and
// 360 high.
struct Box {
  int left, top, right, bottom;
};

// Reads "l,t,r,b" with blanks allowed around each number. Width and height must be positive, but
// the box may reach outside the picture, because Picture() clips it. The box may already be
// overwritten when false comes back, so a caller must not go on with it then.
bool ParseBox(const QString& text, Box& box) {
  const QStringList parts = text.split(u',');
  if (parts.size() != 4) return false;
  int v[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    // toInt gives 0 for a text that is no number, so only ok tells "0" from "abc".
    v[i] = parts[i].trimmed().toInt(&ok);
    if (!ok) return false;
  }
  box = {v[0], v[1], v[2], v[3]};
  return box.left < box.right && box.top < box.bottom;
}

// A grey scene (never near the marker's colour) with the marker: a border
// of the key colour around the code colour.
QImage Picture(int width, int height, const Box& box, uint32_t code, bool live) {
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // At 640x480 the grey runs from 70 to 178 and the blue channel from 80 to 188. Green stays
      // above the 60 and blue below the 200 that IsKeyColour tests, so FindMarker picks up nothing
      // from the scene.
      const int grey = 70 + (x * 60 / width) + (y * 50 / height);
      image.setPixel(x, y, qRgb(grey, grey, grey + 10));
    }
  }
  uint8_t r, g, b;
  // Red comes back as 192 or 64, both under the key colour's 200, so the inside is not taken for
  // border, whatever the code.
  facesim::CodeColour(code, live, r, g, b);
  // The border grows with the box, 300 / 40 = 7 pixels for the default one. A box of 8 pixels or
  // fewer in width or height is all border and leaves no code colour at its centre.
  const int border = std::max(4, (box.right - box.left) / 40);
  // Only the part of the box inside the picture is painted. The border is still measured from the
  // box's own edges, so a side that is cut off shows none.
  for (int y = std::max(box.top, 0); y < std::min(box.bottom, height); ++y) {
    for (int x = std::max(box.left, 0); x < std::min(box.right, width); ++x) {
      const bool edge = x < box.left + border || x >= box.right - border ||
                        y < box.top + border || y >= box.bottom - border;
      image.setPixel(x, y, edge ? qRgb(facesim::kKeyRed, facesim::kKeyGreen, facesim::kKeyBlue)
                                : qRgb(r, g, b));
    }
  }
  return image;
}

// The element as the platform's page holds it, in its member order.
nlohmann::ordered_json Element(const QCommandLineParser& args, uint32_t code, const QString& cid) {
  uint8_t feature[facesim::kFeatureBytes];
  facesim::MakeFeature(code, feature);
  const QByteArray base64 =
      QByteArray(reinterpret_cast<const char*>(feature), facesim::kFeatureBytes).toBase64();
  // An option that is given wins even with an empty value; the fallback stands in only for an
  // absent one.
  const auto text = [&](const char* option, const QString& fallback) {
    const QString value = args.isSet(QLatin1String(option)) ? args.value(QLatin1String(option)) : fallback;
    return value.toStdString();
  };
  // The last four digits of the code, padded: 7 gives 0007 and 12345 gives 2345. Codes 10000 apart
  // therefore share the default certNo and mobile, but not icCode or name.
  const QString digits = QStringLiteral("%1").arg(code % 10000, 4, 10, QLatin1Char('0'));
  // ordered_json keeps the members as listed, where plain json would sort them by name.
  return {{"cid", cid.toStdString()},
          {"featureVer", args.value(QStringLiteral("feature-ver")).toInt()},
          {"certNo", text("cert", QStringLiteral("11010119900101") + digits)},
          {"icCode", text("ic", QString::number(10000 + code))},
          {"name", text("name", QStringLiteral("测试%1").arg(code))},
          {"mobile", text("mobile", QStringLiteral("1380000") + digits)},
          {"custType", args.value(QStringLiteral("cust-type")).toInt()},
          {"feature", base64.toStdString()}};
}

// Two-blank indentation in code page 936; a text that code page cannot
// carry is written with \u escapes throughout.
QByteArray FileText(const nlohmann::ordered_json& element) {
  const QString text = QString::fromStdString(element.dump(2, ' ', false));
  QStringEncoder gbk("GBK");
  QByteArray bytes = gbk.encode(text);
  // hasError() speaks of the conversion just made, so it must be asked after it. The second dump
  // is pure ASCII, which has the same bytes in code page 936 and needs no encoder.
  if (gbk.hasError()) bytes = QByteArray::fromStdString(element.dump(2, ' ', true));
  return bytes;
}

// Returns the exit code for main to hand on. The message goes to standard error, apart from the
// JSON of --print.
int Fail(const QString& why) {
  std::fprintf(stderr, "face-sim-maker: %s\n", why.toLocal8Bit().constData());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser args;
  args.setApplicationDescription(QStringLiteral("Writes a person of the simulated face engine."));
  args.addHelpOption();
  args.addOptions({
      {QStringLiteral("code"), QStringLiteral("person code, 1 to 65535 (required)"), QStringLiteral("n")},
      {QStringLiteral("cid"), QStringLiteral("account id (default P<code>)"), QStringLiteral("cid")},
      {QStringLiteral("name"), QStringLiteral("name (default 测试<code>)"), QStringLiteral("text")},
      {QStringLiteral("cert"), QStringLiteral("identity number"), QStringLiteral("text")},
      {QStringLiteral("ic"), QStringLiteral("card number (default 10000 + code)"), QStringLiteral("text")},
      {QStringLiteral("mobile"), QStringLiteral("phone number"), QStringLiteral("text")},
      {QStringLiteral("cust-type"), QStringLiteral("customer type"), QStringLiteral("n"), QStringLiteral("1")},
      {QStringLiteral("feature-ver"), QStringLiteral("feature version"), QStringLiteral("n"), QStringLiteral("1")},
      {QStringLiteral("features"), QStringLiteral("folder for <cid>.ff22"), QStringLiteral("dir")},
      {QStringLiteral("pictures"), QStringLiteral("folder for <cid>-NN.png"), QStringLiteral("dir")},
      {QStringLiteral("frames"), QStringLiteral("pictures to write"), QStringLiteral("n"), QStringLiteral("3")},
      {QStringLiteral("size"), QStringLiteral("picture size"), QStringLiteral("WxH"), QStringLiteral("640x480")},
      {QStringLiteral("box"), QStringLiteral("marker box (default 170,60,470,420)"), QStringLiteral("l,t,r,b")},
      {QStringLiteral("not-live"), QStringLiteral("a face the engine judges not live")},
      {QStringLiteral("print"), QStringLiteral("print the page element (one line of JSON)")},
  });
  args.process(app);

  bool ok = false;
  const uint32_t code = args.value(QStringLiteral("code")).toUInt(&ok);
  // A missing --code is an empty text and fails here too. 0 is kept out because ReadCodePixel and
  // FeatureCode use it for "no person".
  if (!ok || code < 1 || code > facesim::kMaxCode) return Fail(QStringLiteral("--code must be 1 to 65535"));
  const QString cid = args.isSet(QStringLiteral("cid")) ? args.value(QStringLiteral("cid"))
                                                        : QStringLiteral("P%1").arg(code);
  const QStringList size = args.value(QStringLiteral("size")).split(u'x');
  // value() gives an empty text for a missing part, so "640" yields height 0 and is refused below
  // instead of reading past the list.
  const int width = size.value(0).toInt(), height = size.value(1).toInt();
  if (size.size() != 2 || width < 16 || height < 16 || width > 4096 || height > 4096) {
    return Fail(QStringLiteral("--size must be WxH, 16 to 4096 each"));
  }
  Box box{170, 60, 470, 420};
  if (args.isSet(QStringLiteral("box")) && !ParseBox(args.value(QStringLiteral("box")), box)) {
    return Fail(QStringLiteral("--box must be l,t,r,b with l < r and t < b"));
  }
  // The options that can be refused have been checked by now, so a bad one leaves no files behind.
  const nlohmann::ordered_json element = Element(args, code, cid);

  if (args.isSet(QStringLiteral("features"))) {
    const QString folder = args.value(QStringLiteral("features"));
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/") + cid + QStringLiteral(".ff22"));
    // A folder that could not be made shows up here as a failed open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(FileText(element)) < 0) {
      return Fail(QStringLiteral("cannot write %1").arg(file.fileName()));
    }
  }
  if (args.isSet(QStringLiteral("pictures"))) {
    const QString folder = args.value(QStringLiteral("pictures"));
    QDir().mkpath(folder);
    // 0, a negative number or a text that is no number still gives one picture.
    const int frames = std::max(1, args.value(QStringLiteral("frames")).toInt());
    const bool live = !args.isSet(QStringLiteral("not-live"));
    for (int i = 0; i < frames; ++i) {
      // A little movement from picture to picture, as a customer in front
      // of the camera.
      const int shift = (i % 3 - 1) * 4;
      // The shift runs -4, 0, 4 and repeats, so the default box starts at 166, 170, 174 and 166
      // again.
      const Box moved{box.left + shift, box.top, box.right + shift, box.bottom};
      const QString name = QStringLiteral("%1/%2-%3.png").arg(folder, cid).arg(i, 2, 10, QLatin1Char('0'));
      if (!Picture(width, height, moved, code, live).save(name, "PNG")) {
        return Fail(QStringLiteral("cannot write %1").arg(name));
      }
    }
  }
  // A line break inside a text is escaped by dump(), so the output stays one line.
  if (args.isSet(QStringLiteral("print"))) std::printf("%s\n", element.dump().c_str());
  return 0;
}
