/*
 * Splits the dishes of a day and meal into pages, and keeps one dish's samples as Base64 texts
 * that move between disk, engine and screen. Open checks the id and loads the files, Collect
 * appends pictures from the engine, Remove changes only the list, and Save writes the list to disk
 * before handing JPEG copies to the engine. Collect and Save share a busy flag, so neither starts
 * inside the other. File names are joined by plain concatenation, so a folder must already end
 * with '/'.
 */
#include "backoffice/DishCollect.h"

#include "Public/AppRunClass.h"
#include "Public/LogUtils.h"
#include "Public/Pictures.h"
#include "datastore/ArrangeDishs.h"
#include "datastore/Meals.h"
#include "engine/ConnEKTO.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

// The dump brings its own surrounding quotes and escapes quotes and backslashes, so callers join
// the result into a body without adding quotes.
QString JsonText(const QString& text) {
  return QString::fromStdString(nlohmann::json(text.toStdString()).dump());
}

// The errors thrown here are built with toStdString(), which yields UTF-8, so they are read back
// as UTF-8.
QString ErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Replaces the file whole: a crash leaves the old sample or the new one.
void WriteWholeFile(const QString& file, const QByteArray& bytes) {
  QSaveFile out(file);
  // A short write counts as a failure too. Leaving without commit() discards the temporary file,
  // so the old one stays in place.
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
    throw std::runtime_error(
        QStringLiteral("无法写入文件 %1：%2").arg(file, out.errorString()).toStdString());
  }
}

}  // namespace

int DishPageCount(int dishes) {
  // Adding 15 before dividing rounds up: 16 dishes give 31 / 16 = 1 page, 17 give 32 / 16 = 2.
  return dishes <= 0 ? 0 : (dishes + kDishCellsPerPage - 1) / kDishCellsPerPage;
}

TDishPage DishPage(int page, int dishes) {
  const int pages = DishPageCount(dishes);
  // With no dishes the page count is 0, so even page 1 is refused here.
  if (page < 1 || page > pages) return {};
  TDishPage p;
  p.shown = true;
  p.first = (page - 1) * kDishCellsPerPage;
  // The last page may be short: page 2 of 20 dishes has first = 16 and last = min(32, 20) = 20,
  // which fills four cells.
  p.last = std::min(page * kDishCellsPerPage, dishes);
  p.previousEnabled = page != 1;
  p.nextEnabled = page != pages;
  return p;
}

void TDishList::Reload(int day, int meal) {
  TAppRunClass* ctx = AppRunClass;
  // All three stores are needed to fill the catalogue; if one is missing it is cleared, so the
  // dishes of an earlier filter don't linger.
  if (ctx && ctx->FMeals && ctx->FArrangeDishs && ctx->FWaress) {
    catalogue_.LoadDishesByMeal(day, meal, *ctx->FMeals, *ctx->FArrangeDishs, *ctx->FWaress,
                                now_());
  } else {
    catalogue_.Clear();
  }
  // Replaces the vector, so a reference taken from Dishes() must not be kept across a Reload.
  dishes_ = catalogue_.Items();
}

bool DishIdUsable(const QString& dishId, QString* why) {
  const auto refuse = [&](const QString& reason) {
    if (why) *why = reason;
    return false;
  };
  if (dishId.isEmpty()) return refuse(QStringLiteral("菜品编号为空"));
  if (dishId.contains(u'/') || dishId.contains(u'\\')) {
    return refuse(QStringLiteral("菜品编号[%1]含有路径分隔符").arg(dishId));
  }
  // Refused anywhere in the id, so "a..b" fails as well as "..".
  if (dishId.contains(QStringLiteral(".."))) {
    return refuse(QStringLiteral("菜品编号[%1]含有\"..\"").arg(dishId));
  }
  for (const QChar c : dishId) {
    // The category test adds 0x7F and 0x80 to 0x9F, which the range test lets through.
    if (c.unicode() < 0x20 || c.category() == QChar::Other_Control) {
      return refuse(QStringLiteral("菜品编号含有控制字符"));
    }
  }
  return true;
}

QString DishSampleFolder() {
  QString folder = AppRunClass ? AppRunClass->Para()->sDishCollectPath : QString();
  // An empty setting stays empty; adding the slash would turn it into the root folder.
  if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
  return folder;
}

QString DishSampleFile(const QString& folder, const QString& dishId, int number) {
  // The number is padded to two digits: id "A7" with number 3 gives "A7_03.bmp".
  return folder + dishId + QString::asprintf("_%.2d.bmp", number);
}

QString DishPictureFile(const QString& folder, const QString& dishId) {
  return folder + dishId + QStringLiteral(".bmp");
}

QString DishBodyFile(const QString& folder, const QString& dishId, int number) {
  return folder + dishId + QString::asprintf("_%.2d.txt", number);
}

QString FoodResetBody(const QString& guid) {
  return QStringLiteral("{\"food_uuid\": ") + JsonText(guid) +
         QStringLiteral(",\"food_imgs_base64\":[]}");
}

QString FoodPictureBody(const QString& guid, const QString& picture) {
  return QStringLiteral("{\"food_uuid\": ") + JsonText(guid) +
         QStringLiteral(",\"food_imgs_base64\":[") + JsonText(picture) + QStringLiteral("]}");
}

QString JpegPictureText(const QImage& picture) {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  // save() returns false for a null image, so an empty picture ends here as an error and not as an
  // empty text.
  if (!picture.save(&buffer, "JPEG", kSampleJpegQuality)) {
    throw std::runtime_error("the sample cannot be coded as a JPEG picture");
  }
  return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
}

TDishSampleEditor::TDishSampleEditor(TEKTO* engine, QString folder, TTip tip)
    : engine_(engine), folder_(std::move(folder)), tip_(std::move(tip)) {
  // Calling an empty std::function throws, so a missing tip becomes one that does nothing and the
  // methods below call it untested.
  if (!tip_) tip_ = [](const QString&) {};
}

bool TDishSampleEditor::Open(const QString& dishId, const std::optional<TwareItem>& dish,
                             QString* error) {
  // Cleared before any check, so a refused or unknown id leaves nothing of the dish opened before.
  dishId_.clear();
  dish_.reset();
  samples_.clear();
  if (dishId.isEmpty() || !dish) return true;
  QString why;
  if (!DishIdUsable(dishId, &why)) {
    WriteLog(LOG_ERROR, QStringLiteral(" Tfrm_DishEdit: ") + why);
    if (error) *error = why + QStringLiteral("，无法采集该菜品");
    return false;
  }
  dishId_ = dishId;
  dish_ = dish;
  // Gaps close while loading: files 01 and 03 become samples 1 and 2, and the next save writes
  // them as 01 and 02 and deletes 03.
  for (int n = 1; n <= kMaxSamples; ++n) {
    const QString file = DishSampleFile(folder_, dishId_, n);
    if (!QFile::exists(file)) continue;
    QImage picture;
    if (!picture.load(file, "BMP")) {
      WriteLog(LOG_WARN,
               QStringLiteral(" Tfrm_DishEdit: %1 is not a BMP picture; skipped").arg(file));
      continue;
    }
    samples_ << BitmapToBase64(&picture);
  }
  return true;
}

void TDishSampleEditor::Remove(int number) {
  // Numbers count from 1 and list positions from 0. The busy flag is not checked here; the screen
  // does that before calling.
  if (number >= 1 && number <= samples_.size()) samples_.removeAt(number - 1);
}

bool TDishSampleEditor::Collect(QString* error) {
  if (!engine_ || busy_) return true;
  // Set before the first tip, because a tip may run the event loop and so reach this object again.
  busy_ = true;
  tip_(QStringLiteral("采集中，请稍后..."));
  bool ok = true;
  try {
    QStringList ids;
    // An engine that answers false is reported by the tip alone: the method still returns true and
    // leaves the error untouched.
    if (!engine_->FoodCollect(&ids)) {
      tip_(QStringLiteral("采集失败"));
    } else {
      int added = 0;
      for (const QString& id : ids) {
        // The limit is tested per picture: with eight samples held and three delivered, one is
        // added and the tip reports 1.
        if (samples_.size() >= kMaxSamples) break;
        QImage picture;
        // A picture the engine does not deliver is skipped.
        if (!engine_->GetImg(id, picture)) continue;
        samples_ << BitmapToBase64(&picture);
        ++added;
      }
      tip_(QStringLiteral("采集成功，数量:%1").arg(added));
    }
  } catch (const std::exception& e) {
    ok = false;
    if (error) *error = ErrorText(e);
    tip_(QStringLiteral("采集失败"));
  }
  busy_ = false;
  return ok;
}

bool TDishSampleEditor::Save(QString* error) {
  if (!engine_ || !dish_ || busy_) return true;
  busy_ = true;
  tip_(QStringLiteral("保存中，请稍后..."));
  bool ok = true;
  try {
    QStringList pictures;
    // Walks all nine numbers, not just the samples held, so files left from a longer list go: with
    // two samples, 01 and 02 are written and 03 to 09 removed where they exist.
    for (int n = 1; n <= kMaxSamples; ++n) {
      const QString file = DishSampleFile(folder_, dishId_, n);
      if (n <= samples_.size()) {
        const QString& sample = samples_[n - 1];
        QImage picture;
        // Decoded before the write, so a sample that throws here leaves its own file untouched;
        // lower numbers are already written.
        Base64ToBitmap(sample, &picture);
        const QByteArray bmp = QByteArray::fromBase64(sample.toLatin1());
        WriteWholeFile(file, bmp);
        // The first sample doubles as the picture the dish list shows.
        if (n == 1) WriteWholeFile(DishPictureFile(folder_, dishId_), bmp);
        pictures << JpegPictureText(picture);
      } else if (QFile::exists(file) && !QFile::remove(file)) {
        throw std::runtime_error(QStringLiteral("无法删除文件 %1").arg(file).toStdString());
      }
    }
    const QString guid = dish_->Guid;
    int accepted = 0;
    const bool reset = engine_->FoodUpsertBase64(FoodResetBody(guid));
    if (reset) {
      // k starts at 0, so the body of the first sample goes to <id>_00.txt, beside its picture
      // <id>_01.bmp. Each picture travels in its own request, and a refused one doesn't stop the
      // rest.
      for (int k = 0; k < pictures.size(); ++k) {
        const QString body = FoodPictureBody(guid, pictures[k]);
        WriteWholeFile(DishBodyFile(folder_, dishId_, k), body.toUtf8());
        if (engine_->FoodUpsertBase64(body)) ++accepted;
      }
    }
    // With no samples, 0 == 0 holds, so an accepted reset alone counts as a successful save.
    if (reset && accepted == pictures.size()) {
      tip_(QStringLiteral("菜品[%1:%2]保存成功").arg(dish_->DishID, dish_->DishName));
    } else {
      // The files stay, so the next save hands them over again.
      // One substitution for all values: a name holding "%3" stays as it is.
      tip_(QStringLiteral("菜品[%1:%2]保存失败 %3/%4")
               .arg(dish_->DishID, dish_->DishName, QString::number(accepted),
                    QString::number(pictures.size())));
    }
  } catch (const std::exception& e) {
    ok = false;
    if (error) *error = ErrorText(e);
    tip_(QStringLiteral("菜品[%1:%2]保存失败").arg(dish_->DishID, dish_->DishName));
  }
  busy_ = false;
  return ok;
}
