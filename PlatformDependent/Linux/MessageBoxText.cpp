#include "PlatformDependent/Linux/MessageBoxText.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr const char* kEllipsis = "...";

// The length of the UTF-8 sequence that starts with the byte (1 for a byte
// that starts none).
size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xf0 && lead < 0xf8)
        return 4;
    if (lead >= 0xe0)
        return lead < 0xf0 ? 3 : 1;
    if (lead >= 0xc0)
        return 2;
    return 1;
}

// The longest start of `text` (whole characters, at least one) that fits.
size_t FittingCharacters(const std::string& text, int width, const TextWidthMeasure& measure)
{
    size_t fits = std::min(SequenceLength(static_cast<unsigned char>(text[0])), text.size());
    for (size_t end = fits; end < text.size();)
    {
        end = std::min(end + SequenceLength(static_cast<unsigned char>(text[end])), text.size());
        if (measure(text.substr(0, end)) > width)
            break;
        fits = end;
    }
    return fits;
}

// Breaks one line of the text into lines that fit.
void WrapLine(std::string line, int width, const TextWidthMeasure& measure, std::vector<std::string>& out)
{
    while (!line.empty() && measure(line) > width)
    {
        const size_t fits = FittingCharacters(line, width, measure);
        // After the last space within what fits, when the line has one.
        const size_t space = line.rfind(' ', fits);
        size_t end = fits, next = fits;
        if (space != std::string::npos && space > 0 && line.find_first_not_of(' ') < space)
        {
            end = line.find_last_not_of(' ', space) + 1;
            next = space + 1;
        }
        out.push_back(line.substr(0, end));
        line.erase(0, next);
        // The spaces a break leaves at the start of the next line go with it.
        if (next != fits || line.find_first_not_of(' ') != 0)
            line.erase(0, std::min(line.find_first_not_of(' '), line.size()));
    }
    out.push_back(line);
}
} // namespace

std::string FitBoxText(const std::string& text, int width, int maxLines, const TextWidthMeasure& measure)
{
    width = std::max(width, 1);
    maxLines = std::max(maxLines, 1);
    std::vector<std::string> lines;
    size_t start = 0;
    while (true)
    {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        WrapLine(std::move(line), width, measure, lines);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (lines.size() > static_cast<size_t>(maxLines))
    {
        lines.resize(static_cast<size_t>(maxLines));
        std::string& last = lines.back();
        while (!last.empty() && measure(last + kEllipsis) > width)
        {
            // Back by one whole character.
            size_t cut = last.size() - 1;
            while (cut > 0 && (static_cast<unsigned char>(last[cut]) & 0xc0) == 0x80)
                --cut;
            last.erase(cut);
        }
        last += kEllipsis;
    }
    std::string fitted;
    for (size_t i = 0; i < lines.size(); ++i)
        fitted += (i > 0 ? "\n" : "") + lines[i];
    return fitted;
}

std::string FitTextToBox(const std::string& text, int boxWidth, int boxHeight, int lineHeight,
                         const TextWidthMeasure& measure)
{
    lineHeight = std::max(lineHeight, 1);
    return FitBoxText(text, boxWidth - 2 * lineHeight, boxHeight / lineHeight - kBoxRowsBesideText, measure);
}

int FallbackBoxTextWidth(const std::string& line)
{
    return static_cast<int>(line.size()) * kFallbackBoxCharacterWidth;
}
