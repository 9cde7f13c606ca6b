#pragma once
// The state packers of the components a network view observes. Each serves
// both directions through the packer's reading flag (a writer copies the
// component's values first and packs the copies; a reader applies what it
// read) and returns the packer's changed flag. A failed read is not
// reported: what was read is applied.
//
//   Transform   local position, rotation, scale; epsilons 0.00001, 0.0001,
//               0.00001; the reader sets all three in one SetLocalTRS
//   Rigidbody   position, rotation, velocity, angular velocity as the physics
//               kit reports them; 0.00001, 0.0001, 0.00001, 0.00001; applied
//               in that order after all four are read
//   Animation   for each state in the component's order: enabled (bool),
//               weight and time (float, the time held as a double sent as
//               the nearest float); 0.01 for both; each state gets its three
//               values right after they are read (SetEnabled, the weight as
//               it is, SetTime)
//   script      whatever its OnSerializeNetworkView packs through the managed
//               BitStream, which points at the packer for that call only

#include "Runtime/Network/NetworkMessageInfo.h"

class Animation;
class MonoBehaviour;
class Rigidbody;
class StatePacker;
class Transform;

bool PackTransformState(Transform& transform, StatePacker& packer);
// The same, named for the receiving side.
bool UnpackTransformState(Transform& transform, StatePacker& packer);
bool PackRigidbodyState(Rigidbody& body, StatePacker& packer);
// The states are built from the clip list first when there are none.
bool PackAnimationState(Animation& animation, StatePacker& packer);
// Nothing (false) when the script's game object is inactive, it has no
// instance or no OnSerializeNetworkView.
bool PackScriptState(MonoBehaviour& script, StatePacker& packer, const NetworkMessageInfo& info);
