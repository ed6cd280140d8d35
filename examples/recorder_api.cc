#include "recorder_api.h"

#include "codec/app_directory.h"
#include "platform/env.h"

namespace tavlin {

namespace {
template <typename Fn>
bool Resolve(void* library, const char* name, Fn* out, std::string* error) {
  *out = reinterpret_cast<Fn>(platform::FindSymbol(library, name));
  if (*out == nullptr) *error = std::string("missing export ") + name;
  return *out != nullptr;
}
}  // namespace

bool LoadRecorderApi(RecorderApi* api, std::string* error) {
  std::string path = GetAppDirectory() + kRecorderLibraryName;
  void* library = platform::LoadDynamicLibrary(path);
  if (library == nullptr) {
    *error = "cannot load " + path;
    return false;
  }
  api->library = library;
  return Resolve(library, "AddMsg", &api->AddMsg, error) &&
         Resolve(library, "AddMsgPlus", &api->AddMsgPlus, error) &&
         Resolve(library, "AddStaticInfo", &api->AddStaticInfo, error) &&
         Resolve(library, "ClearMessage", &api->ClearMessage, error) &&
         Resolve(library, "InitAll", &api->InitAll, error) &&
         Resolve(library, "InitNewRound", &api->InitNewRound, error) &&
         Resolve(library, "GetNextMsg", &api->GetNextMsg, error) &&
         Resolve(library, "GetLastMsg", &api->GetLastMsg, error) &&
         Resolve(library, "GetMsgByID", &api->GetMsgByID, error) &&
         Resolve(library, "GetNextMsgPlus", &api->GetNextMsgPlus, error) &&
         Resolve(library, "GetLastMsgPlus", &api->GetLastMsgPlus, error) &&
         Resolve(library, "GetMsgPlusByID", &api->GetMsgPlusByID, error) &&
         Resolve(library, "GetNextStaticInfo", &api->GetNextStaticInfo, error) &&
         Resolve(library, "SeekToBegin", &api->SeekToBegin, error) &&
         Resolve(library, "SaveReplay", &api->SaveReplay, error) &&
         Resolve(library, "OpenRepFile", &api->OpenRepFile, error);
}

void UnloadRecorderApi(RecorderApi* api) {
  if (api->library != nullptr) platform::UnloadDynamicLibrary(api->library);
  *api = RecorderApi();
}

}  // namespace tavlin
