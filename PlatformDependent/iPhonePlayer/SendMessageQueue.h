#pragma once
// Messages from native plugins to scripts. Plugins call QueueScriptMessage
// from any thread; the player loop calls SendMessage once per frame on the
// main thread, which hands each message to the installed receiver (the
// scripting host finds the game object and calls the script method).

#include "Runtime/Threads/Mutex.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One argument value. Copies are deep (strings and array elements).
struct SendMessageArgument
{
    enum Kind
    {
        kNone = 1,
        kInt = 2,
        kFloat = 3,
        kString = 4,
        kArray = 5,
    };

    int kind = kNone;
    int32_t intValue = 0;
    float floatValue = 0.0f;
    std::optional<std::string> stringValue;    // none stays none
    std::vector<SendMessageArgument> elements; // kind 5 only
};

struct QueuedScriptMessage
{
    std::optional<std::string> objectName;
    std::optional<std::string> methodName;
    SendMessageArgument argument;
};

// Where queued messages go. The scripting host installs one that looks the
// object up by absolute path and calls the method on its script behaviours;
// tests install native receivers.
class ScriptMessageReceiver
{
public:
    enum Result
    {
        kDelivered,
        kObjectNotFound,   // no game object has that name
        kNoReceiverMethod, // the object exists, no behaviour took the call
    };

    virtual ~ScriptMessageReceiver() = default;
    // Names are never null here: a missing name arrives as "".
    virtual Result Deliver(const char* objectName, const char* methodName,
                           const SendMessageArgument& argument) = 0;
};

// Null restores the default, which finds no object.
void SetScriptMessageReceiver(ScriptMessageReceiver* receiver);
ScriptMessageReceiver* GetScriptMessageReceiver();

// The process-wide queue, created on first use.
class SendMessageQueue
{
public:
    static SendMessageQueue& Get();

    void Push(QueuedScriptMessage message);
    size_t GetCount();

    // Delivers the messages that are queued when the call begins, in arrival
    // order. Messages queued meanwhile (by a receiver or another thread) wait
    // for the next drain, so a receiver that always answers with a new message
    // cannot hold the frame. A nested call does nothing.
    void Drain(ScriptMessageReceiver& receiver);

private:
    Mutex m_Mutex;
    std::vector<QueuedScriptMessage> m_Messages;
    bool m_Draining = false;
};

// The entry plugins call, from any thread. Each argument may be null.
extern "C" void QueueScriptMessage(const char* objectName, const char* methodName, const char* argument);

// The per-frame drain the player loop calls (main thread).
void SendMessage();

// Turns an argument into a script value through a builder, recursively.
// Values are opaque to the queue (managed objects for the scripting host).
// An element nested deeper than kMaxArgumentDepth levels becomes no value.
class ScriptArgumentBuilder
{
public:
    virtual ~ScriptArgumentBuilder() = default;
    virtual void* MakeInt(int32_t value) = 0;
    virtual void* MakeFloat(float value) = 0;
    virtual void* MakeString(const std::string& text) = 0; // none arrives as ""
    virtual void* MakeArray(size_t count) = 0;
    virtual void SetArrayElement(void* array, size_t index, void* value) = 0;
};

enum
{
    kMaxArgumentDepth = 10
};
void* ConvertSendMessageArgument(const SendMessageArgument& argument, ScriptArgumentBuilder& builder);
