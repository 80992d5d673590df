#include "shell/menu/MenuJson.h"

#include "Public/LogUtils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <string_view>

namespace {

using nlohmann::ordered_json;

std::string Utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string DateText(TDateTime day) {
  const TDateParts p = DecodeDateTime(day);
  return QStringLiteral("%1-%2-%3")
      .arg(p.year, 4, 10, QLatin1Char('0'))
      .arg(p.month, 2, 10, QLatin1Char('0'))
      .arg(p.day, 2, 10, QLatin1Char('0'))
      .toStdString();
}

}  // namespace

bool MenuRequestValid(QByteArrayView body) {
  const std::string_view text(body.data(), static_cast<size_t>(body.size()));
  // The engine sends its "machine_uuid" and "special"; the menu does not
  // depend on them, only on the request being JSON at all.
  return !text.empty() && ordered_json::accept(text);
}

int BuildMenuText(const TMealDishLoader& loadMeal, TDateTime today, QByteArray& reply) {
  const std::string serveDate = DateText(today);
  ordered_json root = ordered_json::object();
  root["head"]["code"] = 0;
  root["head"]["msg"] = "ok";
  ordered_json& items = root["body"] = ordered_json::array();

  int count = 0;
  std::vector<TMenuDish> dishes;
  for (int meal = 1; meal <= 3; ++meal) {
    dishes.clear();
    if (!loadMeal || !loadMeal(meal - 1, dishes)) continue;
    for (const TMenuDish& dish : dishes) {
      ordered_json item = ordered_json::object();
      item["uuid"] = Utf8(dish.Guid);
      item["name"] = Utf8(dish.DishName);
      item["price"] = dish.DishPrice.Format2().toStdString();
      item["updatetime"] = DateTimeToUnixMs(dish.UpdateTime);
      item["serve_meal"] = meal;
      item["serve_date"] = serveDate;
      items.push_back(std::move(item));
      ++count;
    }
  }

  // The compact form has no blank or line break between tokens, so what is
  // left to take out are the blanks inside the texts, names included: the
  // engine's menu has always been served that way.
  std::string out = root.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
  reply = QByteArray(out.data(), static_cast<qsizetype>(out.size()));
  return count;
}

void LogMenuText(const QByteArray& reply) { WriteLog(LOG_MSG, QString::fromUtf8(reply)); }

void LogMenuCount(int dishes) {
  WriteLog(LOG_MSG, QStringLiteral("Ekto获取菜品基础信息 - 数量:%1").arg(dishes));
}

bool BuildMenuJson(QByteArrayView body, const TMealDishLoader& loadMeal, TDateTime today,
                   QByteArray& reply) {
  reply.clear();
  if (!MenuRequestValid(body)) return false;
  const int count = BuildMenuText(loadMeal, today, reply);
  LogMenuText(reply);
  LogMenuCount(count);
  return true;
}
