#pragma once
// Colours. ColorRGBAf holds four floats r, g, b, a (serialized as "ColorRGBA",
// version 1); ColorRGBA32 holds four bytes r, g, b, a in that memory order
// (serialized as "ColorRGBA" version 2, one UInt32 "rgba"). Both match the
// scripts' Color and Color32 layouts.

#include <cstdint>

struct ColorRGBA32;

struct ColorRGBAf
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr ColorRGBAf() = default;
    constexpr ColorRGBAf(float inR, float inG, float inB, float inA = 1.0f) : r(inR), g(inG), b(inB), a(inA)
    {
    }

    void Set(float inR, float inG, float inB, float inA)
    {
        r = inR;
        g = inG;
        b = inB;
        a = inA;
    }

    // Each byte divided by 255.
    static ColorRGBAf FromRGBA32(const ColorRGBA32& c);

    float& operator[](int i) { return i == 0 ? r : (i == 1 ? g : (i == 2 ? b : a)); }
    float operator[](int i) const { return i == 0 ? r : (i == 1 ? g : (i == 2 ? b : a)); }

    bool operator==(const ColorRGBAf& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const ColorRGBAf& c) const { return !(*this == c); }

    ColorRGBAf& operator+=(const ColorRGBAf& c)
    {
        r += c.r;
        g += c.g;
        b += c.b;
        a += c.a;
        return *this;
    }
    ColorRGBAf& operator*=(const ColorRGBAf& c)
    {
        r *= c.r;
        g *= c.g;
        b *= c.b;
        a *= c.a;
        return *this;
    }
    ColorRGBAf& operator*=(float s)
    {
        r *= s;
        g *= s;
        b *= s;
        a *= s;
        return *this;
    }
};

static_assert(sizeof(ColorRGBAf) == 16, "ColorRGBAf is four packed floats");

inline ColorRGBAf operator+(ColorRGBAf x, const ColorRGBAf& y)
{
    return x += y;
}
inline ColorRGBAf operator*(ColorRGBAf x, const ColorRGBAf& y)
{
    return x *= y;
}
inline ColorRGBAf operator*(ColorRGBAf x, float s)
{
    return x *= s;
}
inline ColorRGBAf operator*(float s, ColorRGBAf x)
{
    return x *= s;
}
inline ColorRGBAf Lerp(const ColorRGBAf& x, const ColorRGBAf& y, float t)
{
    return ColorRGBAf(x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
                      x.a + (y.a - x.a) * t);
}

struct ColorRGBA32
{
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    constexpr ColorRGBA32() = default;
    constexpr ColorRGBA32(std::uint8_t inR, std::uint8_t inG, std::uint8_t inB, std::uint8_t inA)
        : r(inR), g(inG), b(inB), a(inA)
    {
    }

    // The four bytes as the little-endian word r + 256 g + 65536 b + 16777216 a,
    // whatever the machine's byte order (the form a file stores).
    constexpr std::uint32_t GetUInt32() const
    {
        return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16) |
               (std::uint32_t(a) << 24);
    }
    static constexpr ColorRGBA32 FromUInt32(std::uint32_t v)
    {
        return ColorRGBA32(std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                           std::uint8_t(v >> 24));
    }

    bool operator==(const ColorRGBA32& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const ColorRGBA32& c) const { return !(*this == c); }
};

static_assert(sizeof(ColorRGBA32) == 4, "ColorRGBA32 is four packed bytes");

// The scripts' names for the two types.
using Color = ColorRGBAf;
using Color32 = ColorRGBA32;

// One channel to a byte: clamped to [0, 1], times 255, plus 0.5, truncated
// (the nearest step, halves going up). NaN gives 0.
std::uint8_t ColorChannelToByte(float f);

// Each channel converted by itself with ColorChannelToByte, r to r ... a to a.
ColorRGBA32 ColorRGBAfToColorRGBA32(const ColorRGBAf& c);

// Per channel, x + floor((y - x) * weight / 256), weight 0 to 255. Weight 255
// stops one step short of y when y > x.
ColorRGBA32 LerpColorRGBA32(const ColorRGBA32& x, const ColorRGBA32& y, int weight);
