#include "PlatformDependent/Linux/HeadlessBackend.h"

namespace
{
ViewRect KeyboardFrame()
{
    ViewRect frame;
    frame.x = 0.0f;
    frame.y = HeadlessBackend::kScreenHeight - HeadlessBackend::kKeyboardHeight;
    frame.width = HeadlessBackend::kScreenWidth;
    frame.height = HeadlessBackend::kKeyboardHeight;
    return frame;
}
} // namespace

HeadlessBackend::HeadlessBackend(float scale)
    : m_Surface(kScreenWidth, kScreenHeight, scale), m_Keyboard(KeyboardFrame())
{
}
