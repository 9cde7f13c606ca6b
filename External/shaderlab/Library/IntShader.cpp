#include "External/shaderlab/Library/IntShader.h"

#include <cctype>

namespace ShaderLab
{
namespace
{
class HeaderCursor
{
public:
    HeaderCursor(const char* text, std::size_t length) : m_Text(text), m_Length(text != nullptr ? length : 0)
    {
    }

    bool AtEnd() const { return m_Position >= m_Length; }
    char Peek(std::size_t ahead = 0) const
    {
        return m_Position + ahead < m_Length ? m_Text[m_Position + ahead] : '\0';
    }
    int Line() const { return m_Line; }

    // Skips blanks, line comments and nested block comments. False (with
    // error) for a block comment that runs to the end of the text.
    bool SkipBlanksAndComments(std::string& error)
    {
        while (!AtEnd())
        {
            const char c = Peek();
            if (c == '\n' || (c == '\r' && Peek(1) != '\n'))
            {
                ++m_Line;
                ++m_Position;
            }
            else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v')
            {
                ++m_Position;
            }
            else if (c == '/' && Peek(1) == '/')
            {
                while (!AtEnd() && Peek() != '\n' && Peek() != '\r')
                    ++m_Position;
            }
            else if (c == '/' && Peek(1) == '*')
            {
                if (!SkipBlockComment(error))
                    return false;
            }
            else
            {
                break;
            }
        }
        return true;
    }

    // An identifier (letters, digits, underscore) at the cursor, consumed.
    std::string ReadWord()
    {
        std::string word;
        while (!AtEnd() && (std::isalnum(static_cast<unsigned char>(Peek())) != 0 || Peek() == '_'))
            word.push_back(m_Text[m_Position++]);
        return word;
    }

    // A double-quoted string without escapes; line breaks inside count.
    bool ReadString(std::string& out)
    {
        if (Peek() != '"')
            return false;
        std::size_t end = m_Position + 1;
        while (end < m_Length && m_Text[end] != '"')
            ++end;
        if (end >= m_Length)
            return false;
        out.assign(m_Text + m_Position + 1, end - m_Position - 1);
        for (char c : out)
            if (c == '\n')
                ++m_Line;
        m_Position = end + 1;
        return true;
    }

    bool Consume(char c)
    {
        if (Peek() != c || AtEnd())
            return false;
        ++m_Position;
        return true;
    }

private:
    bool SkipBlockComment(std::string& error)
    {
        int depth = 0;
        while (!AtEnd())
        {
            if (Peek() == '/' && Peek(1) == '*')
            {
                ++depth;
                m_Position += 2;
            }
            else if (Peek() == '*' && Peek(1) == '/')
            {
                m_Position += 2;
                if (--depth == 0)
                    return true;
            }
            else
            {
                if (Peek() == '\n' || (Peek() == '\r' && Peek(1) != '\n'))
                    ++m_Line;
                ++m_Position;
            }
        }
        error = "Block comment not closed (EOF in comment)";
        return false;
    }

    const char* m_Text;
    std::size_t m_Length;
    std::size_t m_Position = 0;
    int m_Line = 1;
};

bool EqualsIgnoringCase(const std::string& word, const char* keyword)
{
    std::size_t i = 0;
    for (; keyword[i] != '\0'; ++i)
    {
        if (i >= word.size() || std::tolower(static_cast<unsigned char>(word[i])) !=
                                    std::tolower(static_cast<unsigned char>(keyword[i])))
            return false;
    }
    return i == word.size();
}
} // namespace

bool ReadShaderHeader(const char* text, std::size_t length, std::string& name, std::string& error, int& line)
{
    HeaderCursor cursor(text, length);
    name.clear();
    error.clear();
    bool read = false;
    if (cursor.SkipBlanksAndComments(error))
    {
        if (!EqualsIgnoringCase(cursor.ReadWord(), "Shader"))
            error = "syntax error";
        else if (!cursor.SkipBlanksAndComments(error))
            ;
        else if (!cursor.ReadString(name))
            error = "syntax error";
        else if (!cursor.SkipBlanksAndComments(error))
            ;
        else if (!cursor.Consume('{'))
            error = "syntax error";
        else
            read = true;
    }
    line = cursor.Line();
    return read;
}

IntShader* ParseShader(const char* text, std::size_t length, std::vector<ParseError>& errors,
                       std::string& name)
{
    std::string error;
    int line = 0;
    if (!ReadShaderHeader(text, length, name, error, line))
    {
        errors.push_back(ParseError{line, error, false});
        return nullptr;
    }
    return new IntShader(name, std::string(text, length));
}
} // namespace ShaderLab
