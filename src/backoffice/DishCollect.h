#pragma once
// The rules of the dish list and the sample editor: paging, the sample
// files, the bodies handed to the recognition engine, and collecting and
// saving the samples of one dish.

#include "Public/DateTimeUtils.h"
#include "datastore/Waress.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TEKTO;

// ---- the dish list ----

inline constexpr int kDishCellsPerPage = 16;

// The number of pages for that many dishes, rounded up.
int DishPageCount(int dishes);

// What showing page `page` of `dishes` does. Outside 1 to the page count
// every cell is hidden and nothing else changes (`shown` false); otherwise
// the list positions first to last - 1 fill the cells in order.
struct TDishPage {
  bool shown = false;
  int first = 0;
  int last = 0;
  bool previousEnabled = false;
  bool nextEnabled = false;
};
TDishPage DishPage(int page, int dishes);

// The list's own catalogue, filled with the dishes arranged for a day
// (0 today and tomorrow, 1 today, 2 tomorrow) and meal (0 the first three,
// 1 to 3 one of them).
class TDishList {
 public:
  using TNow = std::function<TDateTime()>;
  explicit TDishList(TNow now = NowDateTime) : now_(std::move(now)) {}
  // The moment "today" is counted from.
  void SetNow(TNow now) { now_ = std::move(now); }

  // From the run-time context's meals, arrangement and catalogue; without
  // them the list is empty.
  void Reload(int day, int meal);
  const std::vector<TwareItem>& Dishes() const { return dishes_; }
  int Count() const { return static_cast<int>(dishes_.size()); }

 private:
  TNow now_;
  Twaress catalogue_;
  std::vector<TwareItem> dishes_;
};

// ---- sample files ----

// A dish id names files in the sample folder; one holding a path separator,
// "..", NUL or another control character would reach outside it. False with
// the reason for such an id (and for an empty one).
bool DishIdUsable(const QString& dishId, QString* why = nullptr);

// The sample folder of the settings, ending with '/'.
QString DishSampleFolder();
// <folder><id>_<nn>.bmp, <folder><id>.bmp and <folder><id>_<nn>.txt.
QString DishSampleFile(const QString& folder, const QString& dishId, int number);
QString DishPictureFile(const QString& folder, const QString& dishId);
QString DishBodyFile(const QString& folder, const QString& dishId, int number);

// ---- the engine's bodies ----

// {"food_uuid": "<guid>","food_imgs_base64":[]}: the food's samples start
// over.
QString FoodResetBody(const QString& guid);
// The same with one picture text in the list.
QString FoodPictureBody(const QString& guid, const QString& picture);
// "data:image/jpeg;base64," and the picture as a JPEG of quality 75, in
// Base64 without line breaks.
inline constexpr int kSampleJpegQuality = 75;
QString JpegPictureText(const QImage& picture);

// ---- the sample editor ----

class TDishSampleEditor {
 public:
  static constexpr int kMaxSamples = 9;
  // Shows a tip to the operator at once (the screen draws it).
  using TTip = std::function<void(const QString&)>;

  // `engine` may be none: collect and save then do nothing.
  TDishSampleEditor(TEKTO* engine, QString folder, TTip tip);

  // Opens the editor for the dish found for the id (none: it stays empty and
  // its save does nothing). The samples come from the files 01 to 09 that
  // exist, in number order, without gaps; a file that is not a BMP picture
  // is skipped with a log line. False, with the reason, for an id that may
  // not name files: nothing is read.
  bool Open(const QString& dishId, const std::optional<TwareItem>& dish, QString* error);

  const std::optional<TwareItem>& Dish() const { return dish_; }
  // Each sample as the Base64 text of a BMP picture.
  const QStringList& Samples() const { return samples_; }
  bool Busy() const { return busy_; }

  // Removes sample `number` (1 to 9) when there is one; the later ones move
  // up. Nothing is written until the next save.
  void Remove(int number);

  // Asks the engine to capture and appends the pictures it delivers while
  // there are fewer than nine samples. False with the error to show when
  // the engine failed or a picture could not be read; the samples taken
  // stay.
  bool Collect(QString* error);
  // Writes the sample files, then hands the samples to the engine (the
  // reset first; the pictures only when it was accepted). False with the
  // error to show when a file or a picture failed; the tip says whether the
  // engine took everything.
  bool Save(QString* error);

 private:
  TEKTO* engine_;
  QString folder_;
  TTip tip_;
  QString dishId_;
  std::optional<TwareItem> dish_;
  QStringList samples_;
  bool busy_ = false;
};
