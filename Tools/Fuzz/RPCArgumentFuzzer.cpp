// libFuzzer entry: random bytes read as the arguments of a remote procedure
// call into a test script (see RPCArgumentFuzzInput.h). Built with
// -DQUELT_FUZZ=ON and clang, beside the script test data it boots the
// runtime with.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/RPCArgumentFuzzInput.h"
#include "Tools/Fuzz/ScriptFuzzRuntime.h"

inline int RunRPCArgumentFuzzTarget(const std::uint8_t* data, size_t size)
{
    RequireScriptFuzzSetUp(&SetUpRPCArgumentFuzzOnce);
    return RunRPCArgumentFuzzInput(data, size);
}

QUELT_FUZZER_ENTRY(RunRPCArgumentFuzzTarget)
