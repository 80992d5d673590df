/*
 * Turns a command number and its text into one action for the operator screen. An unknown command,
 * or one whose fields do not fit, yields the default action, Kind::None, so the total on the
 * screen stays as it was.
 */
#include "checkout/OwnDisplay.h"

#include "Public/Money.h"

#include <QStringList>

namespace {

TOwnDisplayAction Money2(const QString& field) {
  const std::optional<Money> value = Money::Parse(field);
  if (!value) return {};
  return {TOwnDisplayAction::Kind::Money, value->Format2()};
}

}  // namespace

TOwnDisplayAction ReadOwnDisplayCommand(quintptr command, const QString& text) {
  const QStringList fields = text.split(u'|');
  switch (command) {
    case 0:
      if (fields.size() == 3 && fields[0].trimmed() == u"0")
        return {TOwnDisplayAction::Kind::Money, QStringLiteral("0.00")};
      return {};
    case 1:
      return fields.size() == 4 ? Money2(fields[1]) : TOwnDisplayAction{};
    case 3: return {TOwnDisplayAction::Kind::Money, QStringLiteral("0.00")};
    case 4: return {TOwnDisplayAction::Kind::Show, {}};
    case 5: return {TOwnDisplayAction::Kind::Close, {}};
    // Splitting an empty text still gives one field, so fields[0] exists here.
    case 8: return Money2(fields[0]);
    default: return {};
  }
}
