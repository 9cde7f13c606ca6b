#pragma once
// The run-time form of one ShaderLab shader, as a Shader asset owns it after
// parsing its text.
//
// For now the parser reads only the shader's header (`Shader "name" {`): the
// result carries the declared name and the text it came from, and has no
// subshaders yet. The scanner, grammar and construction of subshaders and
// passes fill the rest of this type when they arrive.

#include <cstddef>
#include <string>
#include <vector>

namespace ShaderLab
{
struct ParseError
{
    int line = 0;
    std::string message;
    bool warning = false;
};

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

// Parses ShaderLab text of that many bytes (no terminating zero needed).
// Null when the text does not start with a shader header; the problems go to
// errors. name is the declared name as far as it was read ("" when the
// header has none). The caller owns the result.
IntShader* ParseShader(const char* text, std::size_t length, std::vector<ParseError>& errors,
                       std::string& name);

// Reads the header only: blanks and comments (// to the end of the line,
// nested /* */), the keyword Shader in any case, then a quoted name (no
// escapes) and an opening brace. False, with the reason in error, when the
// text does not start that way.
bool ReadShaderHeader(const char* text, std::size_t length, std::string& name, std::string& error, int& line);
} // namespace ShaderLab
