#pragma once
// A level manager with no fields and no behaviour; it occupies its slot so
// that level files keep their layout.

#include "Runtime/BaseClasses/GameManager.h"

class PipelineManager : public LevelGameManager
{
    REGISTER_DERIVED_CLASS(PipelineManager, LevelGameManager)
    DECLARE_OBJECT_SERIALIZE(PipelineManager)
public:
    PipelineManager(BaseAllocator* allocator, ObjectCreationMode mode);
};
