/*
 * Turns the bits of an arriving call into managed arguments and invokes the method with them.
 * InvokeRPCFromStream walks the method's signature and lets ReadArgument take each parameter from
 * the stream in declaration order. Value types land in ArgumentValues and managed objects are held
 * by PinnedObjects; both are locals of InvokeRPCFromStream, so the argument pointers stay good
 * until the invocation has returned. The packer remembers a failed read, which is why one check
 * after the walk is enough before the method runs.
 */
#include "Runtime/Network/PackMonoRPC.h"

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/StringCompressor.h"
#include "Runtime/Mono/CommonMonoClasses.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Network/NetworkMessageInfo.h"
#include "Runtime/Network/StatePacker.h"
#include "Runtime/Utilities/LogAssert.h"

#include <deque>
#include <new>
#include <string>
#include <vector>

namespace
{
// Arguments are read with exact values: any float counts as changed.
constexpr float kArgumentEpsilon = 0.0f;
constexpr int kMaxStringChars = 4096;

// Storage for the value-type arguments of one call; addresses stay put as
// values are added.
class ArgumentValues
{
public:
    template <class T> T* Add(const T& value)
    {
        // A type larger than a slot or with stricter alignment stops the build here instead of
        // overrunning the slot.
        static_assert(sizeof(T) <= sizeof(Slot) && alignof(T) <= alignof(Slot));
        Slot& slot = m_Slots.emplace_back();
        // The value is built inside the slot and its destructor is never run, so only types that
        // need no destruction belong here.
        return new (slot.bytes) T(value);
    }

private:
    struct Slot
    {
        alignas(8) unsigned char bytes[32];
    };
    // A deque does not move its elements when one is added at the end; a growing vector would,
    // leaving earlier argument pointers dangling.
    std::deque<Slot> m_Slots;
};

// The managed objects an argument array holds, kept alive by handles while
// the array lives in native memory, which the collector does not scan.
class PinnedObjects
{
public:
    PinnedObjects() = default;
    // A copy would hold the same handles and free them a second time.
    PinnedObjects(const PinnedObjects&) = delete;
    PinnedObjects& operator=(const PinnedObjects&) = delete;
    ~PinnedObjects()
    {
        for (std::uint32_t handle : m_Handles)
            mono_gchandle_free(handle);
    }
    MonoObject* Keep(MonoObject* object)
    {
        // The second argument asks for a pinned handle, so the object neither dies nor moves while
        // native code holds its address. Null needs no handle and passes through as a null
        // argument.
        if (object != nullptr)
            m_Handles.push_back(mono_gchandle_new(object, 1));
        return object;
    }

private:
    std::vector<std::uint32_t> m_Handles;
};

// Bundles references to the locals of one InvokeRPCFromStream call, so it must not outlive that
// call.
struct CallContext
{
    StatePacker& packer;
    ArgumentValues& values;
    PinnedObjects& objects;
    const NetworkMessageInfo& info;
};

// The argument for one parameter; false when the type cannot be read.
bool ReadArgument(MonoType* type, CallContext& call, void*& argument)
{
    // This has to come before the switch, because the type code of a by-reference int is the same
    // as that of a plain int.
    if (mono_type_is_byref(type))
        return false;
    StatePacker& packer = call.packer;
    const CommonMonoClasses& common = GetCommonMonoClasses();
    // The invocation expects the address of the data for a value type and the object itself for a
    // reference type, hence the two kinds of pointer stored in argument.
    switch (mono_type_get_type(type))
    {
    case MONO_TYPE_BOOLEAN:
    {
        bool value = false;
        packer.PackBool(value);
        argument = call.values.Add(static_cast<MonoBoolean>(value ? 1 : 0));
        return true;
    }
    case MONO_TYPE_I4:
    {
        std::int32_t value = 0;
        packer.PackInt(value);
        argument = call.values.Add(value);
        return true;
    }
    case MONO_TYPE_R4:
    {
        float value = 0.0f;
        packer.PackFloat(value, kArgumentEpsilon);
        argument = call.values.Add(value);
        return true;
    }
    case MONO_TYPE_STRING:
    {
        std::string text;
        // The string is decoded straight from the stream, past the packer, so a failure does not
        // touch ReadOK: the parameter becomes null and the call goes on.
        if (RakNet::StringCompressor::Instance().DecodeString(text, kMaxStringChars, packer.GetStream()))
            argument = call.objects.Keep(reinterpret_cast<MonoObject*>(CreateMonoString(text.c_str())));
        else
            argument = nullptr;
        return true;
    }
    case MONO_TYPE_SZARRAY:
    {
        // Testing the element size instead of listing types is what allows the stream's bytes to
        // be copied into the array unchanged.
        MonoClass* element = mono_class_get_element_class(mono_class_from_mono_type(type));
        if (element == nullptr || mono_class_array_element_size(element) != 1)
            return false;
        // With 31 bits left after the length, 31 / 8 gives 3, so a length of 3 is accepted and 4
        // is refused. The sign is tested before the cast, which would turn a negative length into
        // a huge one.
        std::int32_t length = 0;
        packer.PackInt(length);
        // The length comes from the peer: it must fit in what is left of the
        // stream before an array is made for it.
        if (!packer.ReadOK() || length < 0 ||
            static_cast<std::uint32_t>(length) > packer.GetStream().GetNumberOfUnreadBits() / 8)
            return false;
        MonoArray* array = mono_array_new(mono_domain_get(), element, static_cast<uintptr_t>(length));
        if (array == nullptr)
            return false;
        // The array is pinned before its data address is taken, so that it cannot move while
        // PackBytes fills it.
        call.objects.Keep(reinterpret_cast<MonoObject*>(array));
        packer.PackBytes(reinterpret_cast<std::uint8_t*>(mono_array_addr_with_size(array, 1, 0)),
                         static_cast<std::uint32_t>(length));
        argument = array;
        return true;
    }
    case MONO_TYPE_VALUETYPE:
    {
        MonoClass* klass = mono_class_from_mono_type(type);
        if (klass == nullptr)
            return false;
        // All structs share one type code, so they are told apart by comparing class pointers.
        if (klass == common.networkPlayer)
        {
            std::int32_t player = 0;
            packer.PackInt(player);
            argument = call.values.Add(player);
        }
        else if (klass == common.networkViewID)
        {
            NetworkViewID viewID;
            packer.PackViewID(viewID);
            argument = call.values.Add(viewID);
        }
        else if (klass == common.vector3)
        {
            Vector3f value;
            packer.PackVector3(value, kArgumentEpsilon);
            argument = call.values.Add(value);
        }
        else if (klass == common.quaternion)
        {
            Quaternionf value(0, 0, 0, 0);
            packer.PackQuaternion(value, kArgumentEpsilon);
            argument = call.values.Add(value);
        }
        else if (klass == common.networkMessageInfo)
        {
            // Since this takes no bits, its place in the parameter list does not shift what the
            // other parameters read.
            argument = call.values.Add(call.info);
        }
        else
        {
            return false;
        }
        return true;
    }
    default:
        return false;
    }
}
} // namespace

bool InvokeRPCFromStream(MonoBehaviour& behaviour, MonoMethod* method, RakNet::BitStream& stream,
                         int senderPlayer, const NetworkViewID& viewID, std::uint64_t timeStamp,
                         Object* context)
{
    MonoObject* instance = behaviour.GetInstance();
    MonoMethodSignature* signature = method ? mono_method_signature(method) : nullptr;
    // A null method ends here too, through its null signature. Nothing has been read or logged at
    // this point.
    if (instance == nullptr || signature == nullptr)
        return false;

    NetworkMessageInfo info;
    // Converting before the division keeps the fraction: 1500 milliseconds become 1.5 seconds.
    info.timeStamp = static_cast<double>(timeStamp) / 1000.0;
    info.sender = senderPlayer;
    info.viewID = viewID;

    const std::uint32_t count = mono_signature_get_param_count(signature);
    // Sized once before the walk; index is checked against count so that no argument is stored
    // past the end.
    std::vector<void*> arguments(count, nullptr);
    ArgumentValues values;
    PinnedObjects objects;
    StatePacker packer(stream, true);
    CallContext call{packer, values, objects, info};
    bool refused = false;
    void* iterator = nullptr;
    std::uint32_t index = 0;
    while (MonoType* type = mono_signature_get_params(signature, &iterator))
    {
        if (index >= count)
            break;
        if (!ReadArgument(type, call, arguments[index]))
            refused = true;
        ++index;
    }

    // The walk only collects refusals, so both an unsupported parameter type and a stream that ran
    // out are reported here, once per call.
    if (refused || !packer.ReadOK())
    {
        QUELT_LOG_AT(
            Format("Failed to invoke arriving RPC method because the parameters didn't match the function "
                   "declaration. '%s' of '%s'.",
                   mono_method_get_name(method), mono_class_get_name(mono_method_get_class(method))),
            kLogModeError, context ? context->GetInstanceID() : 0);
        return false;
    }

    // Passing the address of exception makes the runtime hand a managed exception back instead of
    // letting it travel through native frames.
    MonoObject* exception = nullptr;
    MonoObject* returned =
        mono_runtime_invoke(method, instance, count > 0 ? arguments.data() : nullptr, &exception);
    // This is checked first, so a returned object is used only when the method ran to its end.
    if (exception != nullptr)
    {
        LogMonoException(exception, behaviour.GetInstanceID());
        return false;
    }
    // A void method returns null and starts nothing.
    if (returned != nullptr)
        behaviour.CreateCoroutine(returned, method);
    return true;
}
