#include "Runtime/Animation/AnimationEvent.h"

#include "Runtime/Serialize/SerializeUtility.h"

template <class TransferFunction> void AnimationEvent::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(time, "time");
    transfer.Transfer(functionName, "functionName");
    transfer.Transfer(data, "data");
    transfer.Transfer(objectReferenceParameter, "objectReferenceParameter");
    transfer.Transfer(floatParameter, "floatParameter");
    transfer.Transfer(intParameter, "intParameter");
    transfer.Transfer(messageOptions, "messageOptions");
}

INSTANTIATE_TEMPLATE_TRANSFER(AnimationEvent)
