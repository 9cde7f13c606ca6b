/*
 * Passes serialization straight to the base class, adding no data of its own, and registers the
 * class without post-initialise or cleanup callbacks.
 */
#include "Runtime/BaseClasses/PipelineManager.h"

#include "Runtime/Serialize/SerializeUtility.h"

PipelineManager::PipelineManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : LevelGameManager(allocator, mode)
{
}

template <class TransferFunction> void PipelineManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

IMPLEMENT_CLASS(PipelineManager)
IMPLEMENT_OBJECT_SERIALIZE(PipelineManager)
