#include "External/shaderlab/Library/IntShader.h"

#include "External/shaderlab/Library/ShaderParser.h"

#include <memory>

namespace ShaderLab
{
IntShader* ParseShader(const char* text, std::size_t length, ShaderErrors& errors, std::string& name)
{
    errors.ClearNonKept();
    std::unique_ptr<ParserShader> tree(ParseShaderText(text, length, kShaderRendererGLES11, errors));
    name = GetCurrentShaderName();
    if (!tree || errors.HasErrors())
        return nullptr;
    return new IntShader(tree->name, std::string(text, length));
}
} // namespace ShaderLab
