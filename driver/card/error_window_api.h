/* The C table between the library and its error-window component (libkvterrwin.so), the one
   part of the system that links Qt. The library loads the component only into a program that has
   Qt Widgets loaded already, and reaches it only through this table. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define KVT_ERROR_WINDOW_API_VERSION 1

typedef struct KvtErrorWindowApi {
  int version; /* KVT_ERROR_WINDOW_API_VERSION */
  /* Creates the hidden window on the calling thread, which must be the QApplication's; save runs
     there when Save is pressed. Null when no window is possible (the reason in *why). */
  void* (*create)(void (*save)(void* context), void* context, const char** why);
  /* Asks the GUI thread to show the window without activating it; never waits, calls no Qt. */
  void (*show)(void* window);
  /* The library lets go: no save runs after it returns; the window goes on the GUI thread, if
     that still runs. Calls no Qt. */
  void (*destroy)(void* window);
} KvtErrorWindowApi;

/* The component's one export. */
typedef const KvtErrorWindowApi* (*KvtErrorWindowEntry)(void);
#define KVT_ERROR_WINDOW_ENTRY "kvt_error_window_api"

#ifdef __cplusplus
}
#endif
