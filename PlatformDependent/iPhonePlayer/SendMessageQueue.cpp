/*
 * Carries messages from plugin threads to the main thread. QueueScriptMessage copies its C strings
 * into a message and pushes it under the queue's mutex; SendMessage later drains the queue into
 * the current receiver, or into a default that finds no object. A receiver that needs script
 * values calls ConvertSendMessageArgument, which walks the argument tree and leaves the making of
 * each value to a builder.
 */
#include "PlatformDependent/iPhonePlayer/SendMessageQueue.h"

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"

#include <atomic>

namespace
{
class NoTargetReceiver : public ScriptMessageReceiver
{
public:
    Result Deliver(const char*, const char*, const SendMessageArgument&) override { return kObjectNotFound; }
};

NoTargetReceiver gNoTargetReceiver;
// Null stands for the default receiver, so GetScriptMessageReceiver never returns null and
// SendMessage may dereference its result. The pointer is not owned: an installed receiver must
// outlive its installation.
std::atomic<ScriptMessageReceiver*> gReceiver{nullptr};

void* ConvertAtDepth(const SendMessageArgument& argument, ScriptArgumentBuilder& builder, int depth)
{
    // The outermost argument has depth 1. With the limit of 10, an array at depth 10 is still
    // built at its full length, but its elements, at depth 11, are set to null.
    if (depth > kMaxArgumentDepth)
        return nullptr;
    switch (argument.kind)
    {
    case SendMessageArgument::kInt:
        return builder.MakeInt(argument.intValue);
    case SendMessageArgument::kFloat:
        return builder.MakeFloat(argument.floatValue);
    case SendMessageArgument::kString:
        return builder.MakeString(argument.stringValue ? *argument.stringValue : std::string());
    case SendMessageArgument::kArray:
    {
        void* array = builder.MakeArray(argument.elements.size());
        if (array == nullptr)
            return nullptr;
        for (size_t i = 0; i < argument.elements.size(); ++i)
            builder.SetArrayElement(array, i, ConvertAtDepth(argument.elements[i], builder, depth + 1));
        return array;
    }
    // kNone and unknown kinds both end here and give a null value.
    default:
        return nullptr;
    }
}
} // namespace

void SetScriptMessageReceiver(ScriptMessageReceiver* receiver)
{
    gReceiver.store(receiver);
}

ScriptMessageReceiver* GetScriptMessageReceiver()
{
    ScriptMessageReceiver* r = gReceiver.load();
    return r != nullptr ? r : &gNoTargetReceiver;
}

SendMessageQueue& SendMessageQueue::Get()
{
    // Allocated and not destroyed, so a plugin thread that still pushes while static objects are
    // torn down finds a valid queue.
    static SendMessageQueue* queue = new SendMessageQueue(); // lives until the process ends
    return *queue;
}

void SendMessageQueue::Push(QueuedScriptMessage message)
{
    Mutex::AutoLock lock(m_Mutex);
    m_Messages.push_back(std::move(message));
}

size_t SendMessageQueue::GetCount()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Messages.size();
}

void SendMessageQueue::Drain(ScriptMessageReceiver& receiver)
{
    // Take the batch under the lock and deliver without it: other threads keep
    // queueing while scripts run, and their messages go to the next frame.
    std::vector<QueuedScriptMessage> batch;
    {
        Mutex::AutoLock lock(m_Mutex);
        // A receiver that calls SendMessage itself ends up here. The return leaves m_Messages
        // untouched, so nothing is lost or delivered out of order.
        if (m_Draining)
            return;
        m_Draining = true;
        // The batch starts empty, so the swap also empties the queue. With A and B queued, a C
        // pushed while A is delivered lands in m_Messages and waits for the next drain.
        batch.swap(m_Messages);
    }

    for (const QueuedScriptMessage& m : batch)
    {
        // The batch owns these strings, so the pointers hold only during Deliver; a receiver that
        // needs a name later must copy it. An undeliverable message is logged and dropped, not
        // retried.
        const char* object = m.objectName ? m.objectName->c_str() : "";
        const char* method = m.methodName ? m.methodName->c_str() : "";
        switch (receiver.Deliver(object, method, m.argument))
        {
        case ScriptMessageReceiver::kObjectNotFound:
            ConsolePrintf("SendMessage: object %s not found!\n", object);
            break;
        case ScriptMessageReceiver::kNoReceiverMethod:
            ConsolePrintf("SendMessage: object %s does not have receiver for function %s!\n", object, method);
            break;
        case ScriptMessageReceiver::kDelivered:
            break;
        }
    }

    // The flag is shared with other callers of Drain, so it is cleared under the lock, after the
    // last delivery.
    Mutex::AutoLock lock(m_Mutex);
    m_Draining = false;
}

extern "C" void QueueScriptMessage(const char* objectName, const char* methodName, const char* argument)
{
    QueuedScriptMessage message;
    if (objectName != nullptr)
        message.objectName = objectName;
    if (methodName != nullptr)
        message.methodName = methodName;
    message.argument.kind = SendMessageArgument::kString;
    // Conversion reads only stringValue for kString, so these two numbers do not reach the script.
    // A null argument leaves stringValue empty, and the builder then receives "".
    message.argument.intValue = -1;
    message.argument.floatValue = -1.0f;
    if (argument != nullptr)
        message.argument.stringValue = argument;
    SendMessageQueue::Get().Push(std::move(message));
}

void SendMessage()
{
    SendMessageQueue::Get().Drain(*GetScriptMessageReceiver());
}

void* ConvertSendMessageArgument(const SendMessageArgument& argument, ScriptArgumentBuilder& builder)
{
    return ConvertAtDepth(argument, builder, 1);
}
