#pragma once
// Remote procedure calls into scripts: the parameters of an arriving call,
// held in a bit stream, become the arguments of a managed method, which is
// then invoked on the behaviour's instance.
//
// Parameters by managed type, read in order by a reading StatePacker without
// previous state:
//   bool, int, float (epsilon 0)         PackBool / PackInt / PackFloat
//   string                               the string compressor, at most 4096
//                                        characters (null when it cannot decode)
//   NetworkPlayer                        PackInt, the player number
//   NetworkViewID                        PackViewID
//   Vector3, Quaternion                  PackVector3 / PackQuaternion, epsilon 0
//   NetworkMessageInfo                   nothing read: the call's time stamp in
//                                        seconds, its sender and its view ID
//   a one-dimensional array of a 1-byte  PackInt for the length, then that many
//   element type (byte[], sbyte[], bool[]) bytes into the new array
// Any other type, a by-reference parameter, an array length that is negative
// or longer than the rest of the stream (refused before anything is made),
// or a read that fails refuses the call with "Failed to invoke arriving RPC
// method because the parameters didn't match the function declaration." and
// the method is not invoked.

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Network/NetworkViewID.h"

#include <cstdint>

class MonoBehaviour;
class Object;
namespace RakNet
{
class BitStream;
}

// Invokes method on the behaviour's instance with the arguments read from
// stream. senderPlayer is the sending player's number as the network manager
// knows it (-1 when unknown); timeStamp is the kit's time of the call in
// milliseconds. True when the method ran without a managed exception; an
// exception is logged with the instance as context. A returned enumerator
// runs as a coroutine of the behaviour. The refusal is reported with
// context's instance ID (none when null).
bool InvokeRPCFromStream(MonoBehaviour& behaviour, MonoMethod* method, RakNet::BitStream& stream,
                         int senderPlayer, const NetworkViewID& viewID, std::uint64_t timeStamp,
                         Object* context);
