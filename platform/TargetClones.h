#pragma once
// Function multi-versioning for the hot row loops: one copy of the function
// per instruction set, one picked at load time by a resolver.
//
// A ThreadSanitizer build keeps the plain copy only: the resolvers run while
// the dynamic loader relocates the program, before the sanitizer's run time
// is up, and crash every program at start. OI_THREAD_SANITIZER tells such a
// build.
#if defined(__SANITIZE_THREAD__)
#define OI_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OI_THREAD_SANITIZER 1
#endif
#endif

#ifdef OI_THREAD_SANITIZER
#define OI_TARGET_CLONES(...)
#else
#define OI_TARGET_CLONES(...) [[gnu::target_clones(__VA_ARGS__)]]
#endif
