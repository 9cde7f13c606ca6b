#pragma once
// An asset holding a text (arbitrary bytes) and the path it came from. Shader
// and script sources derive from it.

#include "Runtime/BaseClasses/NamedObject.h"

#include <string>

class TextAsset : public NamedObject
{
    REGISTER_DERIVED_CLASS(TextAsset, NamedObject)
    DECLARE_OBJECT_SERIALIZE(TextAsset)
public:
    TextAsset(BaseAllocator* allocator, ObjectCreationMode mode);

    void Awaken(AwakenMode mode) override {}

    // Stores the text. Unless keepBytes is set, a text that is not valid UTF-8
    // (the scripting runtime cannot make a string of it) keeps only its bytes
    // of value at most 126, in order. Marks the object dirty; returns true.
    virtual bool SetScriptText(const std::string& text, bool keepBytes);
    virtual bool SetScriptAndApply(const std::string& text) { return SetScriptText(text, false); }
    virtual std::string GetScriptClassName() const { return std::string(); }

    // Assigns the text as it is, without filtering or dirty bit.
    void SetScript(const std::string& text) { m_Script = text; }
    const std::string& GetScript() const { return m_Script; }
    const std::string& GetPathName() const { return m_PathName; }
    void SetPathName(const std::string& path) { m_PathName = path; }

protected:
    std::string m_Script;
    std::string m_PathName;
};

// Strict UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUTF8(const char* data, std::size_t length);
