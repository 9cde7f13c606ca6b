#pragma once
// Macros that give an object class its class ID, name, registration and
// factory. Used inside the class body:
//
//   class Transform : public Component
//   {
//       REGISTER_DERIVED_CLASS(Transform, Component)
//       ...
//
// The class ID comes from ClassID_<Type> (ClassIDs.h). Every registered class
// has a constructor (BaseAllocator*, ObjectCreationMode). In the .cpp,
// IMPLEMENT_CLASS(Type) defines RegisterClass_<Type>(), the stub that
// RegisterAllClasses calls to enter the class's callbacks.

#define QUELT_OBJECT_CLASS_BODY(TYPE, BASE, ABSTRACT)                                                        \
public:                                                                                                      \
    using Super = BASE;                                                                                      \
    static int GetClassIDStatic()                                                                            \
    {                                                                                                        \
        return ClassID_##TYPE;                                                                               \
    }                                                                                                        \
    static const char* GetClassStringStatic()                                                                \
    {                                                                                                        \
        return #TYPE;                                                                                        \
    }                                                                                                        \
    static bool IsAbstractStatic()                                                                           \
    {                                                                                                        \
        return ABSTRACT;                                                                                     \
    }                                                                                                        \
    int GetClassID() const override                                                                          \
    {                                                                                                        \
        return ClassID_##TYPE;                                                                               \
    }                                                                                                        \
    static void RegisterClass()                                                                              \
    {                                                                                                        \
        ::RegisterObjectClass<TYPE>();                                                                       \
    }                                                                                                        \
    static Object* Produce(BaseAllocator* allocator, ObjectCreationMode mode)                                \
    {                                                                                                        \
        return ::ProduceObject<TYPE>(allocator, mode);                                                       \
    }                                                                                                        \
                                                                                                             \
private:

#define REGISTER_DERIVED_CLASS(TYPE, BASE) QUELT_OBJECT_CLASS_BODY(TYPE, BASE, false)
#define REGISTER_DERIVED_ABSTRACT_CLASS(TYPE, BASE) QUELT_OBJECT_CLASS_BODY(TYPE, BASE, true)

// The registration stub of a class: enters its register function, and
// optionally its post-initialise (run once graphics is up) and cleanup
// (run at shut-down) functions, into the class callback table.
#define IMPLEMENT_CLASS_WITH_CALLBACKS(TYPE, POSTINIT, CLEANUP)                                              \
    void RegisterClass_##TYPE()                                                                              \
    {                                                                                                        \
        Object::RegisterClassCallbacks(TYPE::GetClassIDStatic(), &TYPE::RegisterClass, POSTINIT, CLEANUP);   \
    }

#define IMPLEMENT_CLASS(TYPE) IMPLEMENT_CLASS_WITH_CALLBACKS(TYPE, nullptr, nullptr)
// TYPE::PostInitializeClass() and TYPE::CleanupClass() are static functions.
#define IMPLEMENT_CLASS_HAS_INIT(TYPE)                                                                       \
    IMPLEMENT_CLASS_WITH_CALLBACKS(TYPE, &TYPE::PostInitializeClass, &TYPE::CleanupClass)
#define IMPLEMENT_CLASS_HAS_POSTINIT(TYPE)                                                                   \
    IMPLEMENT_CLASS_WITH_CALLBACKS(TYPE, &TYPE::PostInitializeClass, nullptr)
