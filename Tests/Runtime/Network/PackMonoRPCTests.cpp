// Remote procedure calls into scripts: every parameter type read from the
// stream, the message info, refused types and failed reads with the
// parameter error, array lengths a peer cannot back, exceptions and
// coroutines.

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/StringCompressor.h"
#include "Runtime/Network/PackMonoRPC.h"
#include "Runtime/Network/StatePacker.h"
#include "Tests/Runtime/Mono/SteppedScriptFixture.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <cmath>
#include <functional>
#include <string>

using RakNet::BitStream;

namespace
{
// Only the start of the message. The method and script names follow it, so it serves both for
// searching and for building the full text.
constexpr const char* kParameterError =
    "Failed to invoke arriving RPC method because the parameters didn't match the function declaration.";

class RPCArguments : public SteppedScriptTest
{
protected:
    void SetUp() override
    {
        SteppedScriptTest::SetUp();
        // One script holds all the methods called below; each logs its name and the arguments it
        // got.
        receiver = MakeBehaviour(MakeScript("RpcReceiver"), kAwakenFromCode);
        // Empties the script log, so that whatever waking the script wrote does not end up in the
        // first comparison.
        Take();
    }

    // Invokes the receiver's method with the arguments write puts in a stream.
    bool Invoke(const char* method, const std::function<void(StatePacker&)>& write, Object* context = nullptr)
    {
        BitStream stream;
        // A packer without images writes whole values and no changed bits, which is the form the
        // arguments are read in.
        StatePacker packer(stream, false);
        write(packer);
        // The reading stream is made from whole bytes, so a single packed bit is followed by
        // padding up to the next byte.
        BitStream in(stream.GetData(), stream.GetNumberOfBytesUsed());
        // Sender 3, allocated view ID 12 and 2500 ms are the same for every call. They reach the
        // script only through a message info parameter, which TakeInfo logs as 2.5 s, 3 and 12.
        return InvokeRPCFromStream(*receiver, receiver->FindMethod(method), in, 3,
                                   NetworkViewID::MakeAllocatedID(12), 2500, context);
    }

    MonoBehaviour* receiver = nullptr;
};

void WriteString(StatePacker& packer, const char* text)
{
    // Strings go straight into the stream through the compressor, not through a Pack method, so
    // their length limit of 4096 is given here.
    RakNet::StringCompressor::Instance().EncodeString(text, 4096, packer.GetStream());
}
} // namespace

TEST_F(RPCArguments, EachParameterTypeIsReadFromTheStream)
{
    struct Case
    {
        const char* method;
        std::function<void(StatePacker&)> write;
        const char* logged;
    } cases[] = {
        {"TakeBool",
         [](StatePacker& p)
         {
             // The Pack methods take a reference because the same call stores into it when
             // reading, so even constants need a local variable.
             bool v = true;
             p.PackBool(v);
         },
         "RpcReceiver.Bool True"},
        {"TakeInt",
         [](StatePacker& p)
         {
             std::int32_t v = -123456;
             p.PackInt(v);
         },
         "RpcReceiver.Int -123456"},
        {"TakeFloat",
         [](StatePacker& p)
         {
             float v = 0.1f;
             p.PackFloat(v, 0);
         },
         "RpcReceiver.Float 0.1"},
        {"TakeString", [](StatePacker& p) { WriteString(p, "gr\xc3\xbc\xc3\x9f"); },
         "RpcReceiver.String 'gr\xc3\xbc\xc3\x9f'"},
        {"TakeString", [](StatePacker& p) { p.GetStream().Write<std::uint16_t>(5000); },
         "RpcReceiver.String null"},
        {"TakePlayer",
         [](StatePacker& p)
         {
             // A player travels as a plain int; the parameter's type alone turns it into a player
             // on arrival.
             std::int32_t v = 7;
             p.PackInt(v);
         },
         "RpcReceiver.Player 7"},
        {"TakeViewID",
         [](StatePacker& p)
         {
             // The log shows which argument is which: 2 is the level prefix and 300 the scene
             // number.
             NetworkViewID v(2, 300, 1);
             p.PackViewID(v);
         },
         "RpcReceiver.ViewID SceneID: 300 Level Prefix: 2"},
        {"TakeVector",
         [](StatePacker& p)
         {
             Vector3f v(1.5f, -2, 1e-3f);
             p.PackVector3(v, 0);
         },
         "RpcReceiver.Vector 1.5,-2,0.001"},
        {"TakeRotation",
         [](StatePacker& p)
         {
             // Not of unit length (the squares add up to about 1.33), so the exact values in the
             // log show that nothing normalises the rotation on the way.
             Quaternionf q(0.5f, 0.25f, -0.125f, 1);
             p.PackQuaternion(q, 0);
         },
         "RpcReceiver.Rotation 0.5,0.25,-0.125,1"},
        {"TakeInfo", [](StatePacker&) {}, "RpcReceiver.Info 2.5 3 AllocatedID: 12"},
        {"TakeBytes",
         [](StatePacker& p)
         {
             // An array is its length as an int, followed by the elements. 200 would come out
             // negative if the bytes were taken as signed.
             std::int32_t length = 3;
             std::uint8_t bytes[] = {1, 200, 3};
             p.PackInt(length);
             p.PackBytes(bytes, 3);
         },
         "RpcReceiver.Bytes 3 1 200 3"},
        {"TakeBytes",
         [](StatePacker& p)
         {
             // A length of 0 is valid: the method runs and gets an empty array.
             std::int32_t length = 0;
             p.PackInt(length);
         },
         "RpcReceiver.Bytes 0"},
        {"TakeFlags",
         [](StatePacker& p)
         {
             // Each bool in an array takes a whole byte, unlike a single bool argument, which
             // PackBool writes as one bit.
             std::int32_t length = 2;
             std::uint8_t bytes[] = {0, 1};
             p.PackInt(length);
             p.PackBytes(bytes, 2);
         },
         "RpcReceiver.Flags 2 False True"},
        {"TakeMixed",
         [](StatePacker& p)
         {
             // The arguments are written in the order of the parameters. The 3 in the log is the
             // sender, which comes from the message info and takes nothing from the stream.
             std::int32_t a = 5;
             Vector3f v(0, 0, 9);
             bool b = true;
             p.PackInt(a);
             WriteString(p, "s");
             p.PackVector3(v, 0);
             p.PackBool(b);
         },
         "RpcReceiver.Mixed 5 s 9 3 True"},
        {"TakeNothing", [](StatePacker&) {}, "RpcReceiver.Nothing"},
    };
    LogEntryCapture log;
    for (const Case& c : cases)
    {
        EXPECT_TRUE(Invoke(c.method, c.write)) << c.method;
        // Compares the whole log text, so a method that ran twice or logged anything more would
        // fail too.
        EXPECT_EQ(Take(), c.logged) << c.method;
    }
    // The text after << is evaluated only if the check fails, so entry 0 is not touched while the
    // list is empty.
    EXPECT_TRUE(log.Entries().empty()) << log.Entries()[0].message;
}

// A type the stream cannot carry, or a read that fails, refuses the call:
// the method does not run and the error names it, with the context object.
TEST_F(RPCArguments, RefusedTypesAndFailedReadsGiveTheParameterError)
{
    struct Case
    {
        const char* method;
        std::function<void(StatePacker&)> write;
    } cases[] = {
        {"TakeInt", [](StatePacker&) {}},
        {"TakeInt", [](StatePacker& p) { p.GetStream().Write<std::uint16_t>(1); }},
        {"TakeVector",
         [](StatePacker& p)
         {
             // One float where three are needed: 32 of 96 bits, so the read fails partway through
             // the argument.
             float x = 1;
             p.PackFloat(x, 0);
         }},
        {"TakeViewID", [](StatePacker& p) { p.GetStream().Write<std::uint8_t>(0); }},
        {"TakeObject", [](StatePacker&) {}},
        {"TakeDouble", [](StatePacker& p) { p.GetStream().Write(1.0); }},
        {"TakeInts",
         [](StatePacker& p)
         {
             // The stream holds a complete array here, so the refusal comes from the element type
             // and not from missing data.
             std::int32_t length = 1;
             std::int32_t value = 4;
             p.PackInt(length);
             p.PackInt(value);
         }},
        {"TakeRef",
         [](StatePacker& p)
         {
             // The int is there to be read; the by-reference parameter is what gets refused.
             std::int32_t v = 1;
             p.PackInt(v);
         }},
        {"TakeIntThenObject",
         [](StatePacker& p)
         {
             // The first argument can be read and the second cannot. The method must not run with
             // only part of its arguments.
             std::int32_t v = 1;
             p.PackInt(v);
         }},
        // Array lengths a peer sends that the stream cannot back.
        {"TakeBytes",
         [](StatePacker& p)
         {
             std::int32_t length = -1;
             p.PackInt(length);
         }},
        {"TakeBytes",
         [](StatePacker& p)
         {
             // Announces 2147483647 elements with no byte behind them. The length has to be held
             // against what is left in the stream before it is used as a size.
             std::int32_t length = 0x7fffffff;
             p.PackInt(length);
         }},
        {"TakeBytes",
         [](StatePacker& p)
         {
             // One byte short: 4 announced, 3 present. The smallest possible gap must be refused
             // just like the huge one.
             std::int32_t length = 4;
             std::uint8_t bytes[3] = {};
             p.PackInt(length);
             p.PackBytes(bytes, 3);
         }},
        {"TakeBytes", [](StatePacker& p) { p.GetStream().Write<std::uint16_t>(1); }},
    };
    // A different object from the receiver, so the instance ID in the log entry shows that the
    // context passed in was used.
    GameObject* context = CreateGameObject("Context", {});
    ConsoleCapture quiet;
    for (const Case& c : cases)
    {
        // A fresh capture for each case, so the count of exactly one entry holds for that call
        // alone.
        LogEntryCapture log;
        EXPECT_FALSE(Invoke(c.method, c.write, context)) << c.method;
        // An empty script log proves that the method did not run at all.
        EXPECT_EQ(Take(), "") << c.method;
        // Asserted, not just expected, since the next line reads entry 0.
        ASSERT_EQ(log.Entries().size(), 1u) << c.method;
        const CapturedLogEntry& entry = log.Entries()[0];
        EXPECT_EQ(entry.message, std::string(kParameterError) + " '" + c.method + "' of 'RpcReceiver'.");
        EXPECT_EQ(entry.mode, kLogModeError);
        EXPECT_EQ(entry.contextInstanceID, context->GetInstanceID());
    }
}

// The network manager calls OnNetworkInstantiate with an empty stream: a
// message-info parameter gets the time in seconds, the sender and the zero
// view ID; an int parameter cannot be supplied.
TEST_F(RPCArguments, OnNetworkInstantiateWithAnEmptyStream)
{
    BitStream empty;
    // The time is passed in milliseconds: 1234567 becomes 1234.567 in the script. A default view
    // ID prints as an allocated ID with number 0.
    EXPECT_TRUE(InvokeRPCFromStream(*receiver, receiver->FindMethod("OnNetworkInstantiate"), empty, 4,
                                    NetworkViewID(), 1234567, nullptr));
    EXPECT_EQ(Take(), "RpcReceiver.Instantiated 1234.567 4 AllocatedID: 0");

    ConsoleCapture quiet;
    LogEntryCapture log;
    // The same stream is still empty, as the message info took nothing from it, so the int has
    // nothing to read. Without a context object the entry carries instance ID 0.
    EXPECT_FALSE(InvokeRPCFromStream(*receiver, receiver->FindMethod("TakeInt"), empty, -1, NetworkViewID(),
                                     0, nullptr));
    ASSERT_NE(log.Find(kParameterError), nullptr);
    EXPECT_EQ(log.Find(kParameterError)->contextInstanceID, 0);
}

TEST_F(RPCArguments, ExceptionsAreLoggedAndEnumeratorsRunAsCoroutines)
{
    {
        ConsoleCapture quiet;
        LogEntryCapture log;
        // The argument is read correctly and the method starts, but an exception still makes the
        // call return false. The 8 in the message shows that the argument arrived.
        EXPECT_FALSE(Invoke("Throw",
                            [](StatePacker& p)
                            {
                                std::int32_t v = 8;
                                p.PackInt(v);
                            }));
        const CapturedLogEntry* entry = log.Find("rpc 8");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mode, kLogModeScriptException);
        // No context was passed to Invoke: a script exception is logged against the receiver
        // itself.
        EXPECT_EQ(entry->contextInstanceID, receiver->GetInstanceID());
    }
    EXPECT_TRUE(Invoke("Routine",
                       [](StatePacker& p)
                       {
                           std::int32_t v = 6;
                           p.PackInt(v);
                       }));
    // The call itself runs the routine up to its first yield; the rest follows only with the next
    // Step.
    EXPECT_EQ(Take(), "RpcReceiver.Routine 6");
    EXPECT_EQ(Step(), "RpcReceiver.Routine resumed");
}
