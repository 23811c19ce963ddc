// Visibility macro of the platform layer (a small shared library of its own).
#pragma once

#if defined(KVT_PLATFORM_BUILD)
#define PLATFORM_API __attribute__((visibility("default")))
#else
#define PLATFORM_API
#endif
