#pragma once
// What a script is told about an arriving message, laid out as the managed
// QueltEngine.NetworkMessageInfo (the engine fills it for
// OnSerializeNetworkView, OnNetworkInstantiate and remote procedure calls).

#include "Runtime/Network/NetworkViewID.h"

#include <cstdint>

struct NetworkMessageInfo
{
    double timeStamp = 0.0;   // seconds
    std::int32_t sender = -1; // the sending player's number, -1 when unknown
    NetworkViewID viewID;
};
static_assert(sizeof(NetworkMessageInfo) == 24);
