#pragma once
// Clang's thread-safety analysis (-Wthread-safety): members say which lock
// guards them, functions which lock they need, and the compiler checks every
// access. The macros are empty for other compilers. libstdc++'s std::mutex
// carries no annotations, so the locks that guard annotated members are a
// Mutex, taken with a MutexLock for one scope.
#include <mutex>

#if defined(__clang__)
#define ZELL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZELL_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) ZELL_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY ZELL_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) ZELL_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) ZELL_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) ZELL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) ZELL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) ZELL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ZELL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace xmpp {

// A std::mutex the analysis knows as a lock.
class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }

 private:
  std::mutex mu_;
};

// Holds a Mutex from construction to the end of the scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() RELEASE() { mu_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mu_;
};

}  // namespace xmpp
