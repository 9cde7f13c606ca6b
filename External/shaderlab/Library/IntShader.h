#pragma once
// The run-time form of one ShaderLab shader, as a Shader asset owns it after
// parsing its text.
//
// For now the shader keeps the declared name and the text it came from; the
// construction of subshaders and passes from the parse tree fills the rest
// of this type when it arrives.

#include "External/shaderlab/Library/ShaderErrors.h"

#include <cstddef>
#include <string>

namespace ShaderLab
{
class IntShader
{
public:
    IntShader(std::string name, std::string source) : m_Name(std::move(name)), m_Source(std::move(source)) {}

    // The name after the keyword Shader.
    const std::string& GetName() const { return m_Name; }
    // The text this shader was parsed from.
    const std::string& GetSource() const { return m_Source; }

    // Completes the shader after parsing (summaries, render queue). Runs
    // once per parse; IsPostLoaded tells whether it ran.
    void PostLoad() { m_PostLoaded = true; }
    bool IsPostLoaded() const { return m_PostLoaded; }

private:
    std::string m_Name;
    std::string m_Source;
    bool m_PostLoaded = false;
};

// Parses ShaderLab text of that many bytes (no terminating zero needed) for
// this engine's device. Null when the text does not parse or the parse
// reported an error; every message goes to errors (entries without the keep
// flag are dropped first). name is the declared name as far as it was read
// ("" when the text has none). The caller owns the result.
IntShader* ParseShader(const char* text, std::size_t length, ShaderErrors& errors, std::string& name);
} // namespace ShaderLab
