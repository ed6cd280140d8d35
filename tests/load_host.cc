// A host that only loads the recorder, so its load-time trace can be read
// through the system's debug channel.
#include <cstdio>
#include <string>

#include "recorder_api.h"

int main() {
  tavlin::RecorderApi api;
  std::string error;
  if (!tavlin::LoadRecorderApi(&api, &error)) {
    std::fprintf(stderr, "load_host: %s\n", error.c_str());
    return 1;
  }
  std::printf("loaded\n");
  return 0;
}
