#pragma once

// Clang's thread-safety attributes, which its analysis (-Wthread-safety, on in every clang build of
// ours) checks: which lock guards which data, which functions need a lock held and which must not hold
// it. They expand to nothing on a compiler without them (GCC), so they change no code. The locks that
// carry them are core::Mutex and its kin (core/Mutex.h).

#if defined(__has_attribute)
#if __has_attribute(capability)
#define THREAD_ANNOTATION(x) __attribute__((x))
#endif
#endif
#ifndef THREAD_ANNOTATION
#define THREAD_ANNOTATION(x)
#endif

// A class whose objects are locks; `name` is what the warnings call them.
#define CAPABILITY(name) THREAD_ANNOTATION(capability(name))
// A class whose objects hold a lock from their making to their end.
#define SCOPED_CAPABILITY THREAD_ANNOTATION(scoped_lockable)
// Data that is read and written only with the lock held.
#define GUARDED_BY(lock) THREAD_ANNOTATION(guarded_by(lock))
// A function called with the locks held, which it does not let go of.
#define REQUIRES(...) THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function called without the locks, because it takes them itself or waits for their holders.
#define EXCLUDES(...) THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that takes the locks, or lets go of them; without arguments, the object's own.
#define ACQUIRE(...) THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) THREAD_ANNOTATION(release_capability(__VA_ARGS__))
