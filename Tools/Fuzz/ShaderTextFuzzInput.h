#pragma once
// What the ShaderLab text fuzz target does with one input, shared with the
// test that runs the committed corpus (Tests/External/shaderlab/Library).
//
// Input: shader text. The scanner runs over all of it alone (the grammar
// stops at the first syntax error, the scanner alone sees every state), then
// the parser: neither fails hard, reads past the text or leaks, and a tree
// that comes back carries the name the parser reported. Last the shader is
// built from the text (subshaders, passes, states, support, queues).

#include "External/shaderlab/Library/IntShader.h"
#include "External/shaderlab/Library/ShaderParser.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

inline int RunShaderTextFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const char* text = reinterpret_cast<const char*>(data);
    ShaderErrors scanErrors;
    ShaderLab::ScanShaderTokens(text, size, scanErrors);

    ShaderErrors errors;
    std::unique_ptr<ShaderLab::ParserShader> tree(
        ShaderLab::ParseShaderText(text, size, ShaderLab::kShaderRendererGLES11, errors));
    if (tree && tree->name != ShaderLab::GetCurrentShaderName())
        std::abort();
    if (!tree && errors.IsEmpty())
        std::abort(); // a failed parse always says why

    ShaderErrors buildErrors;
    std::string name;
    std::unique_ptr<ShaderLab::IntShader> shader(ShaderLab::ParseShader(text, size, buildErrors, name));
    if (shader)
    {
        shader->PostLoad();
        if (shader->GetSubShaderCount() == 0)
            std::abort(); // a shader that comes back can draw
    }
    return 0;
}
