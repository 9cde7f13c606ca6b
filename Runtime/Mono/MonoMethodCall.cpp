#include "Runtime/Mono/MonoMethodCall.h"

#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
bool IsPrimitiveTypeCode(int code)
{
    return code >= MONO_TYPE_BOOLEAN && code <= MONO_TYPE_R8;
}
} // namespace

MonoObject* InvokeMonoMethodLogged(MonoMethod* method, void* receiver, void** arguments, int exceptionContext)
{
    MonoObject* exception = nullptr;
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
    default:
        return nullptr;
    }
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
    MonoClass* messageClass = isStatic ? klass : mono_object_get_class(instance);
    void* receiver = isStatic ? nullptr : instance;
    int exceptionContext = isStatic ? 0 : GetInstanceIDOfMonoWrapper(instance);

    MonoMethodSignature* signature = mono_method_signature(method);
    int parameterCount = signature ? static_cast<int>(mono_signature_get_param_count(signature)) : 0;
    if (parameterCount == 0)
        return InvokeMonoMethodLogged(method, receiver, nullptr, exceptionContext);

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
    MonoMethod* method = FindMethodInHierarchy(mono_object_get_class(instance), name, false);
    return CallMonoMethod(mono_object_get_class(instance), instance, method, argument, contextInstanceID);
}

MonoObject* CallStaticMonoMethod(MonoMethod* method, void** arguments, MonoObject** exception)
{
    MonoObject* thrown = nullptr;
    MonoObject* result = method ? mono_runtime_invoke(method, nullptr, arguments, &thrown) : nullptr;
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

void InvokeDefaultConstructor(MonoObject* object, MonoObject** exception)
{
    *exception = nullptr;
    if (object == nullptr)
        return;
    void* iter = nullptr;
    while (MonoMethod* method = mono_class_get_methods(mono_object_get_class(object), &iter))
    {
        if (std::string(mono_method_get_name(method)) == ".ctor" && GetMonoMethodParameterCount(method) == 0)
        {
            mono_runtime_invoke(method, object, nullptr, exception);
            return;
        }
    }
}

void InvokeDefaultConstructorLogged(MonoObject* object)
{
    MonoObject* exception = nullptr;
    InvokeDefaultConstructor(object, &exception);
    if (exception != nullptr)
        LogMonoException(exception, 0, nullptr);
}
