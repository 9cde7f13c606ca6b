// libFuzzer entry: random bytes read as cooked physics meshes, the physics
// manager and physic materials (see PhysicsReadFuzzInput.h). Built with
// -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/PhysicsReadFuzzInput.h"

QUELT_FUZZER_ENTRY(RunPhysicsReadFuzzInput)
