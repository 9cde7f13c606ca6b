// libFuzzer entry: random bytes read as the stored fields of a test script
// class (see ScriptFieldFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang,
// beside the script test data it boots the runtime with.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/ScriptFieldFuzzInput.h"
#include "Tools/Fuzz/ScriptFuzzRuntime.h"

inline int RunScriptFieldFuzzTarget(const std::uint8_t* data, size_t size)
{
    RequireScriptFuzzSetUp(&StartScriptFuzzRuntimeOnce);
    return RunScriptFieldFuzzInput(data, size);
}

QUELT_FUZZER_ENTRY(RunScriptFieldFuzzTarget)
