#include "Runtime/BaseClasses/EditorExtension.h"

EditorExtension::EditorExtension(BaseAllocator* allocator, ObjectCreationMode mode) : Object(allocator, mode)
{
}

IMPLEMENT_CLASS(EditorExtension)
