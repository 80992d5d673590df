#pragma once
// The small base of the face feature stores: one lock per store, re-entrant
// for the thread that holds it, so an operation that holds it may call the
// others. It is not the data containers' base (datastore/ObjBase.h): a store
// borrows no database connections.

#include <mutex>

namespace payment::facestore {

class TObjBase {
 public:
  TObjBase() = default;
  virtual ~TObjBase() = default;
  TObjBase(const TObjBase&) = delete;
  TObjBase& operator=(const TObjBase&) = delete;

  virtual void Clear() = 0;

  void Lock() const { FLock.lock(); }
  void Unlock() const { FLock.unlock(); }

 protected:
  mutable std::recursive_mutex FLock;
};

// Holds a store's lock for a scope; a caller that walks the items keeps it
// for the whole walk.
class TStoreLock {
 public:
  explicit TStoreLock(const TObjBase& store) : FStore(store) { FStore.Lock(); }
  ~TStoreLock() { FStore.Unlock(); }
  TStoreLock(const TStoreLock&) = delete;
  TStoreLock& operator=(const TStoreLock&) = delete;

 private:
  const TObjBase& FStore;
};

}  // namespace payment::facestore
