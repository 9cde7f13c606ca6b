/*
 * Streams a ReferenceHolder field by field, which gives test files written by hand a class that
 * reads them, and makes it known to the current class registry together with the transfer test
 * classes.
 */
#include "Tests/Runtime/Serialize/SerializedFileTestClasses.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Tests/Runtime/Serialize/TransferTestClasses.h"

template <class TransferFunction> void ReferenceHolder::Transfer(TransferFunction& transfer)
{
    // Base data comes first: the name, the value and the references follow in the order
    // HolderBytes writes.
    Super::Transfer(transfer);
    transfer.Transfer(m_Value, "m_Value");
    transfer.Transfer(m_Refs, "m_Refs");
}

IMPLEMENT_CLASS(ReferenceHolder)
IMPLEMENT_OBJECT_SERIALIZE(ReferenceHolder)

void RegisterSerializedFileTestClasses()
{
    // Once per class registry (a test may work in a registry of its own).
    if (Object::IsClassRegistered(ClassID_ReferenceHolder))
        return;
    RegisterTransferTestClasses();
    RegisterClass_ReferenceHolder();
    Object::InitializeAllClasses();
}
