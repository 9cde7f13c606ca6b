#pragma once
// Receives the plugin message queue's messages in tests: every game object
// exists and takes every method; Drain() runs the queue's per-frame pass
// and returns what arrived.

#include "PlatformDependent/iPhonePlayer/SendMessageQueue.h"

#include <string>
#include <vector>

class QueuedMessageRecorder : public ScriptMessageReceiver
{
public:
    struct Message
    {
        std::string object;
        std::string method;
        std::string argument;
    };

    QueuedMessageRecorder() { SetScriptMessageReceiver(this); }
    ~QueuedMessageRecorder() override { SetScriptMessageReceiver(nullptr); }

    Result Deliver(const char* object, const char* method, const SendMessageArgument& argument) override
    {
        m_Received.push_back({object, method, argument.stringValue.value_or(std::string())});
        return kDelivered;
    }

    std::vector<Message> Drain()
    {
        m_Received.clear();
        SendMessage();
        return m_Received;
    }

private:
    std::vector<Message> m_Received;
};
