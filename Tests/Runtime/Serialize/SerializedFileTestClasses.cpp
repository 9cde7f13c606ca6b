#include "Tests/Runtime/Serialize/SerializedFileTestClasses.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Serialize/SerializeUtility.h"

void RegisterClass_AllFieldsObject();
void RegisterClass_BoolsThenInt();

template <class TransferFunction> void ReferenceHolder::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Value, "m_Value");
    transfer.Transfer(m_Refs, "m_Refs");
}

IMPLEMENT_CLASS(ReferenceHolder)
IMPLEMENT_OBJECT_SERIALIZE(ReferenceHolder)

void RegisterSerializedFileTestClasses()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    RegisterAllClasses();
    RegisterClass_AllFieldsObject();
    RegisterClass_BoolsThenInt();
    RegisterClass_ReferenceHolder();
    Object::InitializeAllClasses();
}
