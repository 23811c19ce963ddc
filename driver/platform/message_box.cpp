// Message boxes as lines on standard error; a sink lets tests see them.
#include "platform/message_box.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {
std::mutex theSinkMutex;
MessageBoxSink theSink;
}  // namespace

int MessageBox(const std::string& text, const std::string& caption) {
  std::lock_guard lock(theSinkMutex);
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  if (theSink) theSink(caption, text);
  return kIdOk;
}

void SetMessageBoxSink(MessageBoxSink sink) {
  std::lock_guard lock(theSinkMutex);
  theSink = std::move(sink);
}

}  // namespace platform
