/*
 * Keeps the pool a container was given and leases connections from it.
 */
#include "datastore/ObjBase.h"

TObjBase::TObjBase(std::shared_ptr<TADOConnectionPool> pool) : FPool(std::move(pool)) {}

TObjBase::~TObjBase() = default;

TPoolLease TObjBase::Acquire() const {
  if (!FPool) return {};
  return FPool->GetConnection();
}
