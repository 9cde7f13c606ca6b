#pragma once
// The argument a message carries: what it is (MessageArgumentClassID, or the
// class ID of an object) and its value. Scalars are stored in the value
// word; objects and records by pointer.
//
//   MessageData data = MessageData::Int(changeMask);
//   gameObject.SendMessageToComponents(kOnTransformChanged, data);
//   ...
//   void Handler(Object* receiver, int messageID, MessageData& data) { int mask = data.GetInt(); }

#include "Runtime/BaseClasses/MessageIdentifier.h"

#include <cstdint>
#include <cstring>

class Object;

struct MessageData
{
    int type = kMessageArgNone;
    std::intptr_t value = 0;

    static MessageData Empty() { return MessageData(); }
    static MessageData Int(int v) { return {kMessageArgInt, static_cast<std::intptr_t>(v)}; }
    static MessageData Bool(bool v) { return {kMessageArgBool, v ? 1 : 0}; }
    static MessageData Float(float v)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof(bits));
        return {kMessageArgFloat, static_cast<std::intptr_t>(bits)};
    }
    // An object argument is named by the class the message declares
    // (kMessageArgComponent for "OnDidRemoveComponent"), not by the object's
    // own class.
    static MessageData ObjectArgument(Object* object, int classID)
    {
        return {classID, reinterpret_cast<std::intptr_t>(object)};
    }
    // A collision record or a managed object.
    static MessageData Pointer(void* pointer, int type)
    {
        return {type, reinterpret_cast<std::intptr_t>(pointer)};
    }

    int GetInt() const { return static_cast<int>(value); }
    bool GetBool() const { return value != 0; }
    float GetFloat() const
    {
        const auto bits = static_cast<std::uint32_t>(value);
        float v = 0.0f;
        std::memcpy(&v, &bits, sizeof(v));
        return v;
    }
    void* GetPointer() const { return reinterpret_cast<void*>(value); }
    template <class T> T* GetObject() const { return static_cast<T*>(reinterpret_cast<Object*>(value)); }
};
