// SPDX-License-Identifier: MIT
#pragma once
// Whether this test is built under a sanitizer: an address-space limit cannot hold one (the shadow
// memory alone reserves terabytes), and the uninstrumented Qt's own hand-overs show as races under
// ThreadSanitizer.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLEXARO_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define PLEXARO_THREAD_SANITIZER 1
#endif
#endif

#if defined(PLEXARO_THREAD_SANITIZER)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif
#if defined(PLEXARO_ADDRESS_SANITIZER)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = kUnderThreadSanitizer;
#endif
