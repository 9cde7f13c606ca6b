// The method bodies recognised as doing nothing, and the committed fuzz corpus.

#include "Runtime/Mono/CILBody.h"
#include "Tests/TestSupport/FuzzCorpus.h"
#include "Tools/Fuzz/CILBodyFuzzInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct BodyCase
{
    const char* name;
    std::vector<std::uint8_t> code;
    bool empty;
    bool singleCall;
    // The operand of the call, read low byte first: 01 00 00 06 gives 0x06000001. Rows that are
    // not a single call expect 0, so a refused body must leave the caller's token as it was.
    std::uint32_t token;
};

// Both recognisers see every row, so a body that one of them accepts must be turned down by the
// other.
TEST(CILBody, RecognisesEmptyAndSingleCallBodiesOnly)
{
    const BodyCase cases[] = {
        {"ret", {0x2A}, true, false, 0},
        {"nops then ret", {0x00, 0x00, 0x2A}, true, false, 0},
        {"nothing", {}, false, false, 0},
        {"nops without ret", {0x00, 0x00}, false, false, 0},
        {"ret then more", {0x2A, 0x00}, false, false, 0},
        {"base constructor call", {0x02, 0x28, 0x01, 0x00, 0x00, 0x06, 0x2A}, false, true, 0x06000001},
        {"with nops", {0x00, 0x02, 0x00, 0x28, 0x05, 0x00, 0x00, 0x0A, 0x00, 0x2A}, false, true, 0x0A000005},
        {"token cut short", {0x02, 0x28, 0x01, 0x00}, false, false, 0},
        {"no ret after the call", {0x02, 0x28, 0x01, 0x00, 0x00, 0x06}, false, false, 0},
        {"two rets", {0x02, 0x28, 0x01, 0x00, 0x00, 0x06, 0x2A, 0x2A}, false, false, 0},
        {"call without ldarg.0", {0x28, 0x01, 0x00, 0x00, 0x06, 0x2A}, false, false, 0},
        {"callvirt", {0x02, 0x6F, 0x01, 0x00, 0x00, 0x06, 0x2A}, false, false, 0},
        // A field initialiser before the base call: the constructor has an effect.
        {"field store first",
         {0x02, 0x1C, 0x7D, 0x01, 0x00, 0x00, 0x04, 0x02, 0x28, 0x03, 0x00, 0x00, 0x0A, 0x2A},
         false,
         false,
         0},
    };
    for (const BodyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // data() of an empty vector may or may not be null. Passing nullptr makes the "nothing"
        // row a null body of size 0 on every library.
        const std::uint8_t* code = c.code.empty() ? nullptr : c.code.data();
        EXPECT_EQ(IsEmptyCILBody(code, c.code.size()), c.empty);
        // Set anew for each row, so that a token from an earlier row cannot pass for this one's.
        std::uint32_t token = 0;
        EXPECT_EQ(IsSingleCallCILBody(code, c.code.size(), token), c.singleCall);
        EXPECT_EQ(token, c.token);
    }
}

TEST(CILBodyFuzzCorpus, EveryInputRunsClean)
{
    // No result is compared here: an input passes by running through to its end.
    RunFuzzCorpus("CILBodyFuzzer",
                  [](const std::uint8_t* data, size_t size) { RunCILBodyFuzzInput(data, size); });
}
} // namespace
