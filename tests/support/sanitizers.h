// PEDPOLY_UNDER_ASAN is 1 in a build under AddressSanitizer, whose shadow
// memory rules out tests that cap the address space.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define PEDPOLY_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEDPOLY_UNDER_ASAN 1
#endif
#endif
