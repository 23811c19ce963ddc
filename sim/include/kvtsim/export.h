// Visibility macro of the simulated card's test and demonstration interface.
#pragma once

#if defined(KVTSIM_BUILD)
#define KVTSIM_API __attribute__((visibility("default")))
#else
#define KVTSIM_API
#endif
