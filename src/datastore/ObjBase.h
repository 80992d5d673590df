#pragma once
// The base of the data containers: one lock per container, the pool it
// borrows connections from. A container keeps its items in a list that is
// rebuilt aside and swapped in under the lock; every walk of the list holds
// the lock, and lookups hand out copies, so a re-sync never frees an item a
// caller still holds.

#include "datastore/SQLConnPool.h"

#include <QString>

#include <memory>
#include <mutex>

class TObjBase {
 public:
  // A container without a pool works on memory only (the catalogues that
  // LoadMealDishes fills, for instance); its database operations fail.
  explicit TObjBase(std::shared_ptr<TADOConnectionPool> pool = nullptr);
  virtual ~TObjBase();
  TObjBase(const TObjBase&) = delete;
  TObjBase& operator=(const TObjBase&) = delete;

  virtual void Clear() = 0;

  // Re-entrant: an operation that holds the lock may call others of the
  // same container.
  void Lock() const { FLock.lock(); }
  void Unlock() const { FLock.unlock(); }

  const std::shared_ptr<TADOConnectionPool>& Pool() const { return FPool; }

 protected:
  // A lease, or an empty one when there is no pool or no connection.
  TPoolLease Acquire() const;

  mutable std::recursive_mutex FLock;

 private:
  std::shared_ptr<TADOConnectionPool> FPool;
};

// A container the payment thread makes and uses nothing of.
class TRequestItem : public TObjBase {
 public:
  using TObjBase::TObjBase;
  void Clear() override {}
};
