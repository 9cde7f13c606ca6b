#pragma once
// The visitor of the reference walker: called with every object reference it
// meets, together with the meta flags of the field and its enclosing fields.

#include "Runtime/Serialize/TransferMetaFlags.h"

class GenerateIDFunctor
{
public:
    virtual ~GenerateIDFunctor() = default;
    // Returns the instance ID to store in place of the visited one (stored
    // only when the walker writes back).
    virtual int VisitReference(int instanceID, TransferMetaFlags metaFlags) = 0;
};
