// Whether this test program (and the kovra it starts) is the sanitizer
// build, which runs several times slower: tests whose timing matters adapt.
#pragma once

#ifndef __has_feature
#define __has_feature(x) 0
#endif
constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
