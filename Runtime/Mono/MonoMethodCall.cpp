/*
 * Runs managed methods for native code and keeps managed exceptions from crossing over.
 * CallMonoMethod checks the receiver and the parameter count, fits the argument with
 * MatchMonoArgument and otherwise passes the call to a managed helper that converts it. The static
 * calls take arguments already in the runtime's form and skip that matching. The by-name variants
 * look the method up first and then join the same paths. Default constructors go through
 * GetMonoConstructorToRun, which reads a constructor's IL and remembers the answer per class in a
 * cache guarded by a mutex.
 */
#include "Runtime/Mono/MonoMethodCall.h"

#include "Runtime/Mono/CILBody.h"
#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"

#include <mono/metadata/attrdefs.h>

#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace
{
bool IsPrimitiveTypeCode(int code)
{
    // Relies on the order of the metadata element types: boolean, char, the sized integers, single
    // and double are contiguous. String comes right after double, and the native-sized integers
    // lie further on, so both are outside the range.
    return code >= MONO_TYPE_BOOLEAN && code <= MONO_TYPE_R8;
}

// Bases deeper than this are taken to have an effect.
constexpr int kMaxConstructorChain = 32;

// "QueltEngine.MonoBehaviour" of the engine assembly.
bool IsEngineBehaviourClass(MonoClass* klass)
{
    // The image name is compared too, so that a script class that is also called
    // QueltEngine.MonoBehaviour but sits in another assembly is not taken for the engine's.
    MonoImage* image = mono_class_get_image(klass);
    const char* imageName = image ? mono_image_get_name(image) : nullptr;
    return std::strcmp(mono_class_get_name(klass), "MonoBehaviour") == 0 &&
           std::strcmp(mono_class_get_namespace(klass), "QueltEngine") == 0 && imageName != nullptr &&
           std::strcmp(imageName, "QueltEngine") == 0;
}

bool HasStaticConstructor(MonoClass* klass)
{
    return mono_class_get_method_from_name(klass, ".cctor", 0) != nullptr;
}

// The parameterless instance constructor of klass's own base class that a
// single-call body calls, or null when token names anything else.
MonoMethod* BaseConstructorCalled(MonoImage* image, MonoClass* klass, std::uint32_t token)
{
    // A token holds its table in the top byte and its row in the lower 24 bits: 0x06000012 is row
    // 18 of the method table.
    const std::uint32_t table = mono_metadata_token_table(token);
    const std::uint32_t row = mono_metadata_token_index(token);
    // Rows count from 1 and row 0 means no entry. The range is checked before mono_get_method, so
    // a token without a row behind it is not resolved.
    if ((table != MONO_TABLE_METHOD && table != MONO_TABLE_MEMBERREF) || row == 0 ||
        row > static_cast<std::uint32_t>(mono_image_get_table_rows(image, static_cast<int>(table))))
        return nullptr;
    MonoMethod* called = mono_get_method(image, token, nullptr);
    // The call must go to a constructor of the direct parent. A call to a method of klass itself,
    // to a static method or to a constructor with parameters counts as something that may show.
    if (called == nullptr || mono_method_get_class(called) != mono_class_get_parent(klass) ||
        std::strcmp(mono_method_get_name(called), ".ctor") != 0 || IsMonoMethodStatic(called) ||
        GetMonoMethodParameterCount(called) != 0)
        return nullptr;
    return called;
}

// Whether running the parameterless constructor could do nothing that shows:
// its class has no static constructor (which creating an instance would run),
// and its body is empty, or only calls its base's parameterless constructor
// of the same kind. The engine's MonoBehaviour constructor is an internal call
// that does nothing (MonoBehaviour_CUSTOM_ctor).
bool ConstructorDoesNothing(MonoMethod* constructor, int depth)
{
    MonoClass* klass = constructor ? mono_method_get_class(constructor) : nullptr;
    // False is the cautious answer throughout: it makes the caller run the constructor, which
    // costs time but loses no effect.
    if (klass == nullptr || depth > kMaxConstructorChain || HasStaticConstructor(klass))
        return false;
    std::uint32_t implFlags = 0;
    const std::uint32_t flags = mono_method_get_flags(constructor, &implFlags);
    if ((implFlags & MONO_METHOD_IMPL_ATTR_INTERNAL_CALL) != 0)
        return IsEngineBehaviourClass(klass);
    // Platform invokes and bodies that are not IL cannot be inspected here, so they count as
    // having an effect. This has to be settled before the header is read as IL.
    if ((flags & MONO_METHOD_ATTR_PINVOKE_IMPL) != 0 ||
        (implFlags & MONO_METHOD_IMPL_ATTR_CODE_TYPE_MASK) != MONO_METHOD_IMPL_ATTR_IL)
        return false;
    MonoMethodHeader* header = mono_method_get_header(constructor);
    if (header == nullptr)
        return false;
    std::uint32_t size = 0;
    std::uint32_t maxStack = 0;
    const unsigned char* code = mono_method_header_get_code(header, &size, &maxStack);
    const bool handlesExceptions = mono_method_header_get_num_clauses(header) != 0;
    std::uint32_t token = 0;
    bool nothing = false;
    // Example: a script deriving directly from MonoBehaviour, with no field initializers, has a
    // constructor that just calls its base. That call leads to the engine's internal call at depth
    // 1, and the answer is true. A field initializer adds a store to the body, so neither shape
    // fits and the constructor is run.
    if (!handlesExceptions && IsEmptyCILBody(code, size))
        nothing = true;
    else if (!handlesExceptions && IsSingleCallCILBody(code, size, token))
    {
        MonoMethod* base = BaseConstructorCalled(mono_class_get_image(klass), klass, token);
        nothing = base != nullptr && ConstructorDoesNothing(base, depth + 1);
    }
    // The code pointer belongs to the header, so the header is released after the last look at the
    // body. The paths above that return early have no header to free.
    mono_metadata_free_mh(header);
    return nothing;
}

MonoMethod* FindOwnParameterlessConstructor(MonoClass* klass)
{
    // A null iterator starts the walk over the class's own methods. Visibility is not checked, so
    // a private constructor is found as well.
    void* iter = nullptr;
    while (MonoMethod* method = mono_class_get_methods(klass, &iter))
        if (std::strcmp(mono_method_get_name(method), ".ctor") == 0 &&
            GetMonoMethodParameterCount(method) == 0)
            return method;
    return nullptr;
}

// Maps a class to the constructor to run. A null value is a finished answer, nothing to run, and
// differs from a missing entry, which means the class has not been examined yet.
struct ConstructorCache
{
    Mutex mutex;
    std::unordered_map<MonoClass*, MonoMethod*> toRun;
};

ConstructorCache& Constructors()
{
    // Created on first use, which the language makes thread-safe for a local static. It is not
    // deleted, so it stays usable for threads that still run while static objects are destroyed.
    static ConstructorCache* s_Cache = new ConstructorCache();
    return *s_Cache;
}
} // namespace

MonoMethod* GetMonoConstructorToRun(MonoClass* klass)
{
    if (klass == nullptr)
        return nullptr;
    ConstructorCache& cache = Constructors();
    {
        // The lock covers the lookup and is released before the constructor is examined, so a slow
        // examination does not hold up other threads.
        Mutex::AutoLock lock(cache.mutex);
        auto found = cache.toRun.find(klass);
        if (found != cache.toRun.end())
            return found->second;
    }
    MonoMethod* constructor = FindOwnParameterlessConstructor(klass);
    if (constructor != nullptr && ConstructorDoesNothing(constructor, 0))
        constructor = nullptr;
    Mutex::AutoLock lock(cache.mutex);
    // Two threads may have examined the same class at once. emplace keeps the entry that came
    // first, and since both read the same metadata, their answers agree.
    cache.toRun.emplace(klass, constructor);
    return constructor;
}

MonoObject* InvokeMonoMethodLogged(MonoMethod* method, void* receiver, void** arguments, int exceptionContext)
{
    MonoObject* exception = nullptr;
    // Passing a place for the exception makes the runtime hand it back instead of treating it as
    // unhandled. A void method also returns null, so a null result alone does not tell the caller
    // that the call failed.
    MonoObject* result = mono_runtime_invoke(method, receiver, arguments, &exception);
    if (exception != nullptr)
    {
        LogMonoException(exception, exceptionContext, nullptr);
        return nullptr;
    }
    return result;
}

void* MatchMonoArgument(MonoType* parameterType, MonoObject* argument)
{
    if (parameterType == nullptr || argument == nullptr || mono_type_is_byref(parameterType))
        return nullptr;
    MonoClass* argumentClass = mono_object_get_class(argument);
    int code = mono_type_get_type(parameterType);
    // The kinds must be equal: a boxed int for a single parameter gives null. A boxed enum reports
    // the value type kind, not its underlying integer, so it does not fit an int parameter either.
    // The returned pointer leads into the boxed object and is good only while that object lives.
    if (IsPrimitiveTypeCode(code))
        return mono_type_get_type(mono_class_get_type(argumentClass)) == code ? mono_object_unbox(argument)
                                                                              : nullptr;
    switch (code)
    {
    case MONO_TYPE_VALUETYPE:
        return argumentClass == mono_class_from_mono_type(parameterType) ? mono_object_unbox(argument)
                                                                         : nullptr;
    case MONO_TYPE_CLASS:
        return MonoClassIsSubclassOf(argumentClass, mono_class_from_mono_type(parameterType), false)
                   ? argument
                   : nullptr;
    case MONO_TYPE_STRING:
        return argumentClass == mono_get_string_class() ? argument : nullptr;
    case MONO_TYPE_OBJECT:
        return argument;
    // Arrays and generic instances such as List<int> end here, so CallMonoMethod sends them to the
    // managed helper even when the types agree.
    default:
        return nullptr;
    }
}

MonoObject* ConvertNumericArgument(MonoType* parameterType, MonoObject* argument)
{
    if (parameterType == nullptr || argument == nullptr || mono_type_is_byref(parameterType))
        return nullptr;
    const int to = mono_type_get_type(parameterType);
    const int from = mono_type_get_type(mono_class_get_type(mono_object_get_class(argument)));
    const auto isNumber = [](int code)
    { return code == MONO_TYPE_I4 || code == MONO_TYPE_R4 || code == MONO_TYPE_R8; };
    // Equal kinds need no conversion, as MatchMonoArgument already accepts them.
    if (from == to || !isNumber(from) || !isNumber(to))
        return nullptr;
    const void* stored = mono_object_unbox(argument);
    // A double holds every 32-bit int and every single exactly, so this step in between loses
    // nothing.
    double value = 0.0;
    if (from == MONO_TYPE_I4)
        value = *static_cast<const std::int32_t*>(stored);
    else if (from == MONO_TYPE_R4)
        value = *static_cast<const float*>(stored);
    else
        value = *static_cast<const double*>(stored);
    MonoDomain* domain = mono_domain_get();
    if (to == MONO_TYPE_I4)
    {
        // Truncation towards zero is defined only inside the range.
        if (!(value > -2147483649.0 && value < 2147483648.0))
            return nullptr;
        // -3.7 becomes -3, and 2147483647.9 still passes and becomes 2147483647. A NaN fails both
        // comparisons above, which is why the test is written as a negation.
        std::int32_t converted = static_cast<std::int32_t>(value);
        return mono_value_box(domain, mono_get_int32_class(), &converted);
    }
    if (to == MONO_TYPE_R4)
    {
        // Large ints can be rounded here: 16777217 becomes 16777216, because a single has 24
        // significant bits.
        float converted = static_cast<float>(value);
        return mono_value_box(domain, mono_get_single_class(), &converted);
    }
    return mono_value_box(domain, mono_get_double_class(), &value);
}

MonoObject* CallMonoMethod(MonoClass* klass, MonoObject* instance, MonoMethod* method, MonoObject* argument,
                           int contextInstanceID)
{
    if (method == nullptr)
    {
        QUELT_LOG_AT("Failed to call function because it was null", kLogModeError, contextInstanceID);
        return nullptr;
    }
    const char* methodName = mono_method_get_name(method);
    bool isStatic = IsMonoMethodStatic(method);
    if (!isStatic && instance == nullptr)
    {
        QUELT_LOG_AT(Format("Failed to call function %s because the instance was null", methodName),
                     kLogModeError, contextInstanceID);
        return nullptr;
    }
    if (isStatic && klass == nullptr)
    {
        QUELT_LOG_AT(Format("Failed to call function %s because the class was null", methodName),
                     kLogModeError, contextInstanceID);
        return nullptr;
    }
    // For an instance method the object's actual class counts, and klass is not used.
    MonoClass* messageClass = isStatic ? klass : mono_object_get_class(instance);
    void* receiver = isStatic ? nullptr : instance;
    // Exceptions are logged against the receiver, while the refusals in this method are logged
    // against contextInstanceID.
    int exceptionContext = isStatic ? 0 : GetInstanceIDOfMonoWrapper(instance);

    MonoMethodSignature* signature = mono_method_signature(method);
    int parameterCount = signature ? static_cast<int>(mono_signature_get_param_count(signature)) : 0;
    // An argument given to a method without parameters is dropped without a message.
    if (parameterCount == 0)
        return InvokeMonoMethodLogged(method, receiver, nullptr, exceptionContext);

    // A null argument means no argument, so null cannot be passed to a one-parameter method this
    // way: the call is refused with "no parameters but the function requires 1".
    if (parameterCount != 1 || argument == nullptr)
    {
        std::string message =
            Format("Failed to call function %s of class %s\n", methodName, mono_class_get_name(messageClass));
        if (argument != nullptr)
            message += Format("Calling function %s with 1 parameter but the function requires %d.",
                              methodName, parameterCount);
        else
            message += Format("Calling function %s with no parameters but the function requires %d.",
                              methodName, parameterCount);
        QUELT_LOG_AT(message, kLogModeError, contextInstanceID);
        return nullptr;
    }

    void* iter = nullptr;
    MonoType* parameterType = mono_signature_get_params(signature, &iter);
    if (void* value = MatchMonoArgument(parameterType, argument))
    {
        void* arguments[] = {value};
        return InvokeMonoMethodLogged(method, receiver, arguments, exceptionContext);
    }

    // No direct fit: managed code finds the method again by name and converts
    // the argument by reflection.
    const CommonMonoClasses& common = GetCommonMonoClasses();
    MonoMethod* fallback = isStatic ? common.invokeStatic : common.invokeMember;
    if (fallback == nullptr)
    {
        QUELT_LOG_AT(
            Format("Failed to call function %s of class %s\nThe argument does not fit the parameter.",
                   methodName, mono_class_get_name(messageClass)),
            kLogModeError, contextInstanceID);
        return nullptr;
    }
    // The helpers take the target, the method name and the argument. For a static method the
    // target is the class's Type object. The helpers are static themselves, hence the null
    // receiver in the call below.
    void* target = isStatic ? static_cast<void*>(MonoClassToTypeObject(klass)) : static_cast<void*>(instance);
    void* arguments[] = {target, CreateMonoString(methodName), argument};
    return InvokeMonoMethodLogged(fallback, nullptr, arguments, exceptionContext);
}

MonoObject* CallMonoMethodByName(MonoObject* instance, const char* name, MonoObject* argument,
                                 int contextInstanceID)
{
    if (instance == nullptr)
    {
        QUELT_LOG_AT(Format("Failed to call function %s because the instance was null", name), kLogModeError,
                     contextInstanceID);
        return nullptr;
    }
    // A name that is not found gives null here, and CallMonoMethod then logs the failure, without
    // the name.
    MonoMethod* method = FindMethodInHierarchy(mono_object_get_class(instance), name, false);
    return CallMonoMethod(mono_object_get_class(instance), instance, method, argument, contextInstanceID);
}

MonoObject* CallStaticMonoMethod(MonoMethod* method, void** arguments, MonoObject** exception)
{
    MonoObject* thrown = nullptr;
    // A null method gives null without a log entry.
    MonoObject* result = method ? mono_runtime_invoke(method, nullptr, arguments, &thrown) : nullptr;
    // Written even when nothing was thrown, so the caller need not clear it first. An exception
    // handed back here is also logged below, so callers should not log it again.
    if (exception != nullptr)
        *exception = thrown;
    if (thrown != nullptr)
    {
        LogMonoException(thrown, 0, nullptr);
        return nullptr;
    }
    return result;
}

MonoObject* CallStaticMonoMethodNoOut(MonoMethod* method, void** arguments)
{
    return CallStaticMonoMethod(method, arguments, nullptr);
}

MonoObject* CallStaticMonoMethodByName(const char* className, const char* methodName, void** arguments,
                                       MonoObject** exception)
{
    // Cleared up front because the path for a missing method returns before CallStaticMonoMethod
    // would write it.
    if (exception != nullptr)
        *exception = nullptr;
    MonoMethod* method = FindMonoMethod(className, methodName);
    if (method == nullptr)
    {
        ErrorString(
            Format("Couldn't call method %s because the class %s couldn't be found.", methodName, className));
        return nullptr;
    }
    return CallStaticMonoMethod(method, arguments, exception);
}

MonoObject* CallStaticMonoMethodByNameNoOut(const char* className, const char* methodName, void** arguments)
{
    return CallStaticMonoMethodByName(className, methodName, arguments, nullptr);
}

// The exception pointer must not be null, as it is written before anything else.
void InvokeDefaultConstructor(MonoObject* object, MonoObject** exception)
{
    *exception = nullptr;
    if (object == nullptr)
        return;
    // When there is nothing to run, the object keeps the field values it had after allocation.
    if (MonoMethod* constructor = GetMonoConstructorToRun(mono_object_get_class(object)))
        mono_runtime_invoke(constructor, object, nullptr, exception);
}

void InvokeDefaultConstructorLogged(MonoObject* object)
{
    MonoObject* exception = nullptr;
    // An object whose constructor threw stays as far set up as it got, and the log is the only
    // sign of it.
    InvokeDefaultConstructor(object, &exception);
    if (exception != nullptr)
        LogMonoException(exception, 0, nullptr);
}
