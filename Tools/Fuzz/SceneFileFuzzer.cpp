// libFuzzer entry: small scenes written by the writer, damaged with
// knowledge of their structure and loaded through the persistent manager
// (see SceneFileFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/SceneFileFuzzInput.h"

QUELT_FUZZER_ENTRY(RunSceneFileFuzzInput)
