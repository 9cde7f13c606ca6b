/*
 * Turns a box request into one length-prefixed byte string and back again. Encoding writes the
 * fields first, then puts a line holding the mark and their total size in front. Reading runs the
 * other way: the first line is read and checked, exactly that many bytes follow, and the parser
 * walks them field by field. Failures return false with a reason in `why`, and the request may by
 * then be partly filled, so use it only after success.
 */
#include "PlatformDependent/Linux/MessageBoxRequest.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
constexpr const char* kRequestMark = "QueltMessageBox ";
// The longest first line: the mark and a size.
constexpr size_t kMaxRequestLine = 64;

void AppendField(std::string& fields, const char* name, const std::string& value)
{
    // The length counts bytes, not characters, so a value may itself hold newlines or spaces. "Hi"
    // as a title becomes "title 2\nHi\n".
    fields += name;
    fields += ' ';
    fields += std::to_string(value.size());
    fields += '\n';
    fields += value;
    fields += '\n';
}

// A size written in decimal digits alone, at most `most`.
bool ReadSize(const std::string& text, size_t most, size_t& size)
{
    // strtoull would accept a sign or leading blanks, so anything but digits is refused first. Ten
    // digits at most also keeps the value well within its range.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    size = static_cast<size_t>(std::strtoull(text.c_str(), nullptr, 10));
    return size <= most;
}

bool ReadNumber(const std::string& text, unsigned long most, unsigned long& number)
{
    size_t size = 0;
    if (!ReadSize(text, most, size))
        return false;
    number = size;
    return true;
}

// "x y width height", each a number of at most `most`.
bool ReadArea(const std::string& text, unsigned long most, BoxRequest& request)
{
    // The order of these pointers is the order of the numbers in the text.
    int* const into[] = {&request.areaX, &request.areaY, &request.areaWidth, &request.areaHeight};
    size_t at = 0;
    for (int* number : into)
    {
        // The last number takes all the rest, so a fifth number leaves a space in it and is
        // refused by the digit check.
        const size_t end = number == into[3] ? text.size() : text.find(' ', at);
        unsigned long value = 0;
        if (end == std::string::npos || !ReadNumber(text.substr(at, end - at), most, value))
            return false;
        *number = static_cast<int>(value);
        at = end + 1;
    }
    return true;
}

// Reads exactly `size` bytes; false at the end of the input or an error.
bool ReadExactly(int fd, char* to, size_t size, std::string& why)
{
    while (size > 0)
    {
        // A pipe may hand over fewer bytes than asked for, hence the loop; a signal's interruption
        // is no failure.
        const ssize_t got = read(fd, to, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            why = got == 0 ? "the request ended early"
                           : std::string("it could not be read: ") + std::strerror(errno);
            return false;
        }
        to += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}
} // namespace

std::string EncodeBoxRequest(const BoxRequest& request)
{
    std::string fields;
    if (request.parent != 0)
        AppendField(fields, "parent", std::to_string(request.parent));
    if (request.width > 0 && request.height > 0)
    {
        AppendField(fields, "width", std::to_string(request.width));
        AppendField(fields, "height", std::to_string(request.height));
    }
    if (request.areaWidth > 0 && request.areaHeight > 0)
        AppendField(fields, "area",
                    std::to_string(request.areaX) + " " + std::to_string(request.areaY) + " " +
                        std::to_string(request.areaWidth) + " " + std::to_string(request.areaHeight));
    AppendField(fields, "title", request.title);
    AppendField(fields, "message", request.message);
    for (const std::string& button : request.buttons)
        AppendField(fields, "button", button);
    return kRequestMark + std::to_string(fields.size()) + "\n" + fields;
}

bool ParseBoxRequest(const std::string& fields, BoxRequest& request, std::string& why)
{
    request = BoxRequest();
    for (size_t at = 0; at < fields.size();)
    {
        const size_t space = fields.find(' ', at);
        const size_t lineEnd = fields.find('\n', at);
        size_t size = 0;
        // The order of these tests matters: the subtraction cannot wrap once a line end is known
        // to exist. For "title 2\nHi\n", the space is at 5, the line end at 7, the closing newline
        // at 10, and the next field would start at 11.
        if (space == std::string::npos || lineEnd == std::string::npos || space > lineEnd ||
            !ReadSize(fields.substr(space + 1, lineEnd - space - 1), fields.size() - lineEnd - 1, size) ||
            lineEnd + 1 + size >= fields.size() || fields[lineEnd + 1 + size] != '\n')
        {
            why = "a damaged field at byte " + std::to_string(at);
            return false;
        }
        const std::string name = fields.substr(at, space - at);
        const std::string value = fields.substr(lineEnd + 1, size);
        at = lineEnd + size + 2;
        unsigned long number = 0;
        if (name == "title")
            request.title = value;
        else if (name == "message")
            request.message = value;
        else if (name == "button")
            request.buttons.push_back(value);
        else if (name == "parent" && ReadNumber(value, ~0ul, number))
            request.parent = number;
        else if ((name == "width" || name == "height") && ReadNumber(value, 1u << 20, number))
            (name == "width" ? request.width : request.height) = static_cast<int>(number);
        else if (name != "area" || !ReadArea(value, 1u << 20, request))
        {
            why = "an unknown or damaged field \"" + name.substr(0, 32) + "\"";
            return false;
        }
    }
    // The box process marks the first button as its default without checking that there is one.
    if (request.buttons.empty())
    {
        why = "no button";
        return false;
    }
    return true;
}

bool ReadBoxRequest(int fd, BoxRequest& request, std::string& why)
{
    std::string line;
    for (char c = 0; c != '\n';)
    {
        // Read byte by byte, so nothing past the line is taken from the fields. `why` must come in
        // empty: that is how an overlong line is told from a failed read.
        if (line.size() > kMaxRequestLine || !ReadExactly(fd, &c, 1, why))
        {
            if (why.empty())
                why = "its first line is too long";
            return false;
        }
        line += c;
    }
    size_t size = 0;
    const size_t mark = std::strlen(kRequestMark);
    // A matching line holds at least the mark and its newline, so the length below cannot wrap.
    // The size is bounded before memory is set aside for it.
    if (line.compare(0, mark, kRequestMark) != 0 ||
        !ReadSize(line.substr(mark, line.size() - mark - 1), kMaxBoxRequestBytes, size))
    {
        why = "it is not a box's request";
        return false;
    }
    std::string fields(size, '\0');
    return ReadExactly(fd, fields.data(), size, why) && ParseBoxRequest(fields, request, why);
}
