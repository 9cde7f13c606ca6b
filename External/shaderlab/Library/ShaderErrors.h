#pragma once
// The messages of one shader parse: errors and warnings with the line they
// belong to, kept ordered by line and then by text. A message equal in line
// and text to one already held is not added again.

#include <set>
#include <string>

class ShaderErrors
{
public:
    struct ShaderError
    {
        std::string message;
        int line = 0; // 0 or -1 for messages that belong to no line
        bool warning = false;
        bool keep = false; // survives ClearNonKept

        bool operator<(const ShaderError& other) const
        {
            return line != other.line ? line < other.line : message < other.message;
        }
    };
    using Container = std::set<ShaderError>;

    void AddShaderError(const std::string& message, int line, bool warning, bool keep = false);
    // True when at least one entry is an error (warnings do not count).
    bool HasErrors() const;
    bool IsEmpty() const { return m_Errors.empty(); }
    // Drops every entry whose keep flag is clear.
    void ClearNonKept();
    void Clear() { m_Errors.clear(); }
    const Container& GetErrors() const { return m_Errors; }

private:
    Container m_Errors;
};
