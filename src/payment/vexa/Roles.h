#pragma once
// The role-discount table of the face-pass platform: per role id the part
// of the price a customer of that role pays, in tenths (8.5: 85 %). The
// keeper thread loads it from the platform, or from Para/roles.json when the
// platform does not answer; every payment client reads the same table.

#include "Public/Money.h"
#include "datastore/ObjBase.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace vexa {

struct TRoleItem {
  int RoleCode = 0;
  // The discount in tenths, in ten-thousandths of a tenth (8.5 is 85000),
  // so that the discounted amount is exact.
  int64_t RolePer = 0;

  bool operator==(const TRoleItem&) const = default;
};

class TRoles : public TObjBase {
 public:
  // The table of the program folder's Para/roles.json.
  TRoles();
  explicit TRoles(QString fileName);

  void Clear() override;
  int Count() const;
  std::vector<TRoleItem> Items() const;
  // A load succeeded in this run.
  bool Loaded() const;

  // Reads the role file. False when it is missing, is not JSON, or is not a
  // valid role reply; the table then stays as it was.
  bool LoadFromFile();
  // Takes a role reply of the platform. Only a valid one ("0000" and a
  // non-empty datas whose elements all have an integer roleId and a number
  // discount) replaces the table and is saved to the role file (GBK, CR LF,
  // through a temporary file and a rename); anything else is refused and
  // leaves the table and the file as they were.
  bool LoadFromJson(const QString& text);

  // The first role of that id: Trunc(amount in cents x RolePer) / 1000 yuan,
  // the amount in thousandths of a yuan cut toward zero (12.34 at 8.5 gives
  // 10.489). False, with `discounted` = `amount`, when no role has the id.
  bool CalcDiscount(int roleId, Money amount, Money& discounted) const;

  // Para/roles.json of the program folder, unless the table was made with
  // a file of its own.
  QString FileName() const;

 private:
  bool Load(const QString& text, const char* where);

  const QString FFileName;
  std::vector<TRoleItem> FItems;
  bool FLoaded = false;
};

// The table the keeper thread loads and the payment side reads.
std::shared_ptr<TRoles> SharedRoles();

}  // namespace vexa
