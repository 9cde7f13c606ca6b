#include "Runtime/Math/Color.h"

ColorRGBAf ColorRGBAf::FromRGBA32(const ColorRGBA32& c)
{
    return ColorRGBAf(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

std::uint8_t ColorChannelToByte(float f)
{
    if (f < 0.0f)
        f = 0.0f;
    if (f > 1.0f)
        f = 1.0f;
    // A NaN passes both tests; converting it would be undefined, so it is 0.
    if (f != f)
        return 0;
    float scaled = f * 255.0f;
    scaled += 0.5f;
    return static_cast<std::uint8_t>(static_cast<unsigned int>(scaled));
}

ColorRGBA32 ColorRGBAfToColorRGBA32(const ColorRGBAf& c)
{
    return ColorRGBA32(ColorChannelToByte(c.r), ColorChannelToByte(c.g), ColorChannelToByte(c.b),
                       ColorChannelToByte(c.a));
}

ColorRGBA32 LerpColorRGBA32(const ColorRGBA32& x, const ColorRGBA32& y, int weight)
{
    if (weight < 0)
        weight = 0;
    if (weight > 255)
        weight = 255;
    auto channel = [weight](std::uint8_t from, std::uint8_t to)
    {
        // Arithmetic shift of the signed difference is the floor of / 256.
        int delta = (int(to) - int(from)) * weight;
        return static_cast<std::uint8_t>(int(from) + (delta >> 8));
    };
    return ColorRGBA32(channel(x.r, y.r), channel(x.g, y.g), channel(x.b, y.b), channel(x.a, y.a));
}
