// libFuzzer entry: random bytes read as a mesh (see MeshFuzzInput.h). Built
// with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/MeshFuzzInput.h"

QUELT_FUZZER_ENTRY(RunMeshFuzzInput)
