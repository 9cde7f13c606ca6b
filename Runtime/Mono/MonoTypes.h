#pragma once
// Opaque runtime handles, declared the way the runtime's own headers declare
// them, so that engine headers can name managed classes, methods and objects
// without pulling in the runtime's headers.

#include <cstdint>

typedef struct _MonoDomain MonoDomain;
typedef struct _MonoAssembly MonoAssembly;
typedef struct _MonoImage MonoImage;
typedef struct _MonoClass MonoClass;
typedef struct MonoVTable MonoVTable;
typedef struct _MonoMethod MonoMethod;
typedef struct _MonoClassField MonoClassField;
typedef struct _MonoType MonoType;
typedef struct _MonoObject MonoObject;
typedef struct _MonoString MonoString;
typedef struct _MonoArray MonoArray;
typedef struct _MonoException MonoException;
typedef struct _MonoReflectionType MonoReflectionType;

// A managed bool as internal calls receive it: any non-zero value is true.
typedef std::uint8_t MonoBoolean;
