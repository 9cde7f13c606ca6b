#pragma once
// What the remote-procedure-call fuzz target does with one input, shared with
// the test that runs the committed corpus (Tests/Runtime/Network).
//
// Input: the first byte picks a method of the test script RpcReceiver
// (Tests/Runtime/Mono/Scripts/NetworkScripts.cs), which between them take
// every parameter type; the rest is the stream its arguments are read from.
// A refused call or a script exception is fine as long as nothing crashes,
// leaks or allocates more than the stream can back.

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/StringCompressor.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Network/PackMonoRPC.h"
#include "Runtime/Network/StatePacker.h"
#include "Tests/TestSupport/ScriptingTestRuntime.h"
#include "Tools/Fuzz/ScriptFuzzRuntime.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace rpcfuzz
{
inline const char* const kMethods[] = {"TakeBool",   "TakeInt",    "TakeFloat",    "TakeString", "TakePlayer",
                                       "TakeViewID", "TakeVector", "TakeRotation", "TakeInfo",   "TakeBytes",
                                       "TakeFlags",  "TakeMixed",  "TakeInts",     "TakeObject", "Throw"};
constexpr int kMethodCount = static_cast<int>(sizeof(kMethods) / sizeof(kMethods[0]));

// The receiver's behaviour, made once (it is never awakened: only its
// instance and methods are used).
inline MonoBehaviour* Receiver()
{
    static MonoBehaviour* s_Receiver = []
    {
        auto* script = static_cast<MonoScript*>(
            Object::CreateByClassID(ClassID_MonoScript, 0, nullptr, kCreateObjectDefault));
        script->Init("RpcReceiver", "QueltTests", "QueltTestScripts.dll", false);
        script->Rebuild();
        GameObject* gameObject = CreateGameObject("RpcReceiver", {ClassID_Transform});
        auto* behaviour = static_cast<MonoBehaviour*>(
            Object::CreateByClassID(ClassID_MonoBehaviour, 0, nullptr, kCreateObjectDefault));
        gameObject->AddComponentInternal(*behaviour);
        behaviour->SetupScript(script);
        return behaviour;
    }();
    return s_Receiver;
}
} // namespace rpcfuzz

// The runtime and the receiver, once per process.
inline bool SetUpRPCArgumentFuzzOnce()
{
    return StartScriptFuzzRuntimeOnce() && rpcfuzz::Receiver()->GetInstance() != nullptr;
}

// One input against a receiver behaviour of the script; its log is emptied
// after the call. The runtime must be running.
inline void RunRPCArgumentFuzzInputOn(MonoBehaviour& receiver, const std::uint8_t* data, size_t size)
{
    using namespace rpcfuzz;
    if (size == 0 || size > (1u << 16))
        return;
    RakNet::BitStream stream(data + 1, static_cast<std::uint32_t>(size - 1));
    InvokeRPCFromStream(receiver, receiver.FindMethod(kMethods[data[0] % kMethodCount]), stream, 1,
                        NetworkViewID::MakeAllocatedID(3), 1000, nullptr);
    if (MonoMethod* take = mono_class_get_method_from_name(
            ScriptingTestRuntime::ScriptClass("QueltTests", "LifeLog"), "Take", 0))
        CallStaticMonoMethodNoOut(take, nullptr);
}

inline int RunRPCArgumentFuzzInput(const std::uint8_t* data, size_t size)
{
    RunRPCArgumentFuzzInputOn(*rpcfuzz::Receiver(), data, size);
    return 0;
}

// Arguments for each method.
inline std::vector<std::vector<std::uint8_t>> MakeRPCArgumentFuzzSeeds()
{
    using namespace rpcfuzz;
    std::vector<std::vector<std::uint8_t>> seeds;
    for (int method = 0; method < kMethodCount; ++method)
    {
        RakNet::BitStream stream;
        StatePacker packer(stream, false);
        bool flag = true;
        std::int32_t number = 3;
        float real = 0.5f;
        Vector3f vector(1, 2, 3);
        Quaternionf rotation(0, 0, 0, 1);
        NetworkViewID id = NetworkViewID::MakeSceneID(9);
        std::uint8_t bytes[3] = {1, 2, 3};
        const std::string name = kMethods[method];
        if (name == "TakeBool")
            packer.PackBool(flag);
        else if (name == "TakeInt" || name == "TakePlayer" || name == "Throw")
            packer.PackInt(number);
        else if (name == "TakeFloat")
            packer.PackFloat(real, 0);
        else if (name == "TakeString")
            RakNet::StringCompressor::Instance().EncodeString("text", 4096, stream);
        else if (name == "TakeViewID")
            packer.PackViewID(id);
        else if (name == "TakeVector")
            packer.PackVector3(vector, 0);
        else if (name == "TakeRotation")
            packer.PackQuaternion(rotation, 0);
        else if (name == "TakeBytes" || name == "TakeFlags" || name == "TakeInts")
        {
            packer.PackInt(number);
            packer.PackBytes(bytes, 3);
        }
        else if (name == "TakeMixed")
        {
            packer.PackInt(number);
            RakNet::StringCompressor::Instance().EncodeString("s", 4096, stream);
            packer.PackVector3(vector, 0);
            packer.PackBool(flag);
        }
        std::vector<std::uint8_t> seed{static_cast<std::uint8_t>(method)};
        seed.insert(seed.end(), stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
        seeds.push_back(seed);
    }
    return seeds;
}
