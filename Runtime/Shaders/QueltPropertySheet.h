#pragma once
// The stored form of shader property values, as shaders (their defaults) and
// materials (their saved values) keep them: texture slots with scale and
// offset, floats and colours, each map keyed by the interned property name.
//
// In files each map is a "map" of "pair"s whose "first" is a
// "FastPropertyName" record holding the string "name"; reading interns the
// name again and keeps the first of two entries with the same name.

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeValueTypes.h"
#include "Runtime/Shaders/FastPropertyName.h"

#include <map>
#include <string>

template <> struct SerializeTraits<FastPropertyName>
{
    static const char* GetTypeString() { return "FastPropertyName"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMayHoldReferences = false;
    static constexpr int kMemoryImageSize = 0;
    static int GetMinimumStreamSize() { return 4; }
    template <class TransferFunction> static void Transfer(FastPropertyName& data, TransferFunction& transfer)
    {
        std::string name;
        if constexpr (!TransferFunction::IsReading())
            name = data.GetName();
        transfer.Transfer(name, "name");
        if constexpr (TransferFunction::IsReading())
            data.Init(name.c_str());
    }
};

// A texture asset by instance ID ("PPtr<Texture>" in files).
struct TextureReference
{
    int instanceID = 0;
    int GetInstanceID() const { return instanceID; }
    void SetInstanceID(int id) { instanceID = id; }
};

template <> struct SerializeTraits<TextureReference> : SerializeTraitsReference<TextureReference>
{
    static const char* GetTypeString() { return "PPtr<Texture>"; }
};

// One texture slot; the rotation and its pivot are not stored in files.
struct QueltTexEnv
{
    TextureReference m_Texture;
    Vector2f m_Scale{1.0f, 1.0f};
    Vector2f m_Offset{0.0f, 0.0f};
    Vector2f m_RotationPivot{0.0f, 0.0f};
    float m_Rotation = 0.0f;

    static const char* GetTypeString() { return "QueltTexEnv"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Texture, "m_Texture");
        transfer.Transfer(m_Scale, "m_Scale");
        transfer.Transfer(m_Offset, "m_Offset");
    }
};

struct QueltPropertySheet
{
    std::map<FastPropertyName, QueltTexEnv> m_TexEnvs;
    std::map<FastPropertyName, float> m_Floats;
    std::map<FastPropertyName, ColorRGBAf> m_Colors;

    static const char* GetTypeString() { return "QueltPropertySheet"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_TexEnvs, "m_TexEnvs");
        transfer.Transfer(m_Floats, "m_Floats");
        transfer.Transfer(m_Colors, "m_Colors");
    }
};
