#include "Runtime/BaseClasses/PipelineManager.h"

PipelineManager::PipelineManager(BaseAllocator* allocator, ObjectCreationMode mode) : LevelGameManager(allocator, mode)
{
}

IMPLEMENT_CLASS(PipelineManager)
