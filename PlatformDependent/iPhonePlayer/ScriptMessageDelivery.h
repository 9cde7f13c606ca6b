#pragma once
// The scripting host's receiver of the plugin message queue: finds the game
// object by its absolute path and calls the method on its script behaviours
// (SendMessageToMonoBehaviours) with the argument made into a managed value
// (Int32, Single, string or object array). The engine bridge installs it.

#include "PlatformDependent/iPhonePlayer/SendMessageQueue.h"

class BehaviourMessageReceiver final : public ScriptMessageReceiver
{
public:
    Result Deliver(const char* objectName, const char* methodName,
                   const SendMessageArgument& argument) override;
};

BehaviourMessageReceiver& GetBehaviourMessageReceiver();

// Is there a game object at that absolute path, as delivery looks it up?
bool ScriptMessageObjectExists(const char* objectName);

// Calls the method, without an argument, on every script behaviour of every
// active game object whose script has it (main thread, between frames).
// False when none had it; that is no error.
bool SendMessageToEveryScript(const char* methodName);
