/*
 * Gathers the messages of a shader parse in an ordered set, tells errors from warnings and drops
 * entries not marked to stay.
 */
#include "External/shaderlab/Library/ShaderErrors.h"

void ShaderErrors::AddShaderError(const std::string& message, int line, bool warning, bool keep)
{
    ShaderError error;
    error.message = message;
    error.line = line;
    error.warning = warning;
    error.keep = keep;
    // If the same text is already held for that line, the first entry and its flags stand.
    m_Errors.insert(error);
}

bool ShaderErrors::HasErrors() const
{
    for (const ShaderError& error : m_Errors)
    {
        if (!error.warning)
            return true;
    }
    return false;
}

void ShaderErrors::ClearNonKept()
{
    // The loop header has no step, because erase already returns the next entry.
    for (auto it = m_Errors.begin(); it != m_Errors.end();)
    {
        if (it->keep)
            ++it;
        else
            it = m_Errors.erase(it);
    }
}
