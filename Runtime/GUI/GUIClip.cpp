/*
 * Tracks nested clip rectangles in absolute coordinates and expresses the mouse in those of the
 * innermost one. Begin has to come first: it records the absolute mouse positions and pushes the
 * root that Push and Pop build on, and End takes that root off. Begin, Push, Pop and SetMatrix
 * finish in Apply, which recomputes the event from the recorded positions instead of adjusting its
 * current values, so errors don't add up. On a repaint Apply goes on to SetUpRepaint, which sets
 * the device matrices and publishes the clip rectangle.
 */
#include "Runtime/GUI/GUIClip.h"

#include "Runtime/Math/PixelSnap.h"

#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>

namespace
{
Rectf gGUIClipRect(0.0f, 0.0f, 0.0f, 0.0f);

// GUI points lie in the plane z = 0, and the depth of the result is dropped.
Vector2f Project(const Matrix4x4f& m, const Vector2f& p)
{
    Vector3f result;
    m.ProjectPoint(Vector3f(p.x, p.y, 0.0f), result);
    return Vector2f(result.x, result.y);
}
} // namespace

GUIClipState::GUIClipState()
{
    m_Matrix.SetIdentity();
    m_InverseMatrix.SetIdentity();
}

// With an identity matrix, a clip at (100, 50) and scroll offset (0, -30), the absolute point
// (120, 60) becomes (20, 40).
Vector2f GUIClipState::Clip(const Vector2f& absolute) const
{
    if (m_Stack.empty())
        return Vector2f(0.0f, 0.0f);
    const Entry& top = m_Stack.back();
    return Project(m_InverseMatrix, absolute) - top.scrollOffset - top.rect.GetPosition();
}

Vector2f GUIClipState::Unclip(const Vector2f& local) const
{
    if (m_Stack.empty())
        return Vector2f(0.0f, 0.0f);
    const Entry& top = m_Stack.back();
    return Project(m_Matrix, local) + top.scrollOffset + top.rect.GetPosition();
}

Rectf GUIClipState::UnclipRect(const Rectf& local) const
{
    if (m_Stack.empty())
        return Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    const Entry& top = m_Stack.back();
    return Rectf(local.x + top.rect.x + top.scrollOffset.x, local.y + top.rect.y + top.scrollOffset.y,
                 local.width, local.height);
}

void GUIClipState::Begin(InputEvent& event, int type)
{
    m_AbsoluteMousePosition = event.mousePosition;
    // The event brings only a delta, so the earlier position is rebuilt from it: (50, 50) with
    // delta (5, 0) came from (45, 50). Apply needs both ends.
    m_PreviousAbsoluteMousePosition = event.mousePosition - event.delta;
    m_Stack.clear();
    m_Matrix.SetIdentity();
    m_InverseMatrix.SetIdentity();
    // The root's content origin is (0, 0).
    Entry root;
    // Spans -10000 to 30000 on both axes. The scroll offset cancels the position, so the root
    // leaves mouse coordinates as they are.
    root.rect = Rectf(-10000.0f, -10000.0f, 40000.0f, 40000.0f);
    root.scrollOffset = Vector2f(10000.0f, 10000.0f);
    m_Stack.push_back(root);
    Apply(event, type);
}

void GUIClipState::Push(InputEvent& event, int type, const Rectf& rect, const Vector2f& scrollOffset,
                        const Vector2f& renderOffset, bool resetOffset)
{
    if (m_Stack.empty())
    {
        ErrorString("GUIClip pushing empty stack not allowed.");
        return;
    }
    // Refers into m_Stack, so it must not be used after the push_back below, which may move the
    // storage.
    const Entry& parent = m_Stack.back();
    Entry entry;
    entry.scrollOffset = scrollOffset;
    float x = rect.x + parent.rect.x + parent.scrollOffset.x;
    float y = rect.y + parent.rect.y + parent.scrollOffset.y;
    // The far edges are taken before the near ones are cut, so that cutting the left or top
    // doesn't shift them.
    const float right = x + rect.width;
    const float bottom = y + rect.height;
    // Cut to the parent; what is cut on the left or top moves into the
    // scroll offset, so content stays where it was.
    if (x < parent.rect.x)
    {
        // For a parent starting at 0, a child at x = -20 with width 50 gets x = 0, 20 less scroll
        // offset and a width of 30.
        entry.scrollOffset.x += x - parent.rect.x;
        x = parent.rect.x;
    }
    if (y < parent.rect.y)
    {
        entry.scrollOffset.y += y - parent.rect.y;
        y = parent.rect.y;
    }
    // The inner max stops the width from going negative: a child from 120 to 150 in a parent
    // ending at 100 gets width 0.
    const float width = std::max(std::min(right, parent.rect.x + parent.rect.width), x) - x;
    const float height = std::max(std::min(bottom, parent.rect.y + parent.rect.height), y) - y;
    entry.rect = Rectf(x, y, width, height);
    // With resetOffset the clip's own content origin, moved by renderOffset, becomes the device
    // origin; otherwise drawing stays relative to the parent's.
    entry.renderOffset = resetOffset ? Vector2f(x + entry.scrollOffset.x + renderOffset.x,
                                                y + entry.scrollOffset.y + renderOffset.y)
                                     : parent.renderOffset;
    m_Stack.push_back(entry);
    Apply(event, type);
}

void GUIClipState::Pop(InputEvent& event, int type)
{
    // The root stays on the stack here; End is what removes it.
    if (m_Stack.size() <= 1)
    {
        ErrorString("Invalid GUIClip stack popping");
        return;
    }
    m_Stack.pop_back();
    Apply(event, type);
}

void GUIClipState::End(int type)
{
    const std::size_t count = m_Stack.size();
    if (count != 1 && type != kTypeIgnore && type != kTypeUsed)
    {
        const char* more = count == 0 ? "popping more GUIClips than you are pushing"
                                      : "pushing more GUIClips than you are popping";
        ErrorString(Format("GUI Error: You are %s. Make sure they are balanced (type:%d)", more, type));
    }
    // Takes off one entry at most. Surplus entries stay until the next Begin clears them.
    if (count != 0)
        m_Stack.pop_back();
}

void GUIClipState::SetMatrix(InputEvent& event, int type, const Matrix4x4f& matrix)
{
    Matrix4x4f inverse;
    // Inverted into a local first, so a failure leaves the stored matrix and its inverse a
    // matching pair.
    if (!InvertMatrix4x4Full(matrix, inverse))
    {
        ErrorString(
            "Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. Did you "
            "scale by 0 on Z-axis?");
        return;
    }
    m_Matrix = matrix;
    m_InverseMatrix = inverse;
    if (!m_Stack.empty())
        Apply(event, type);
}

void GUIClipState::Apply(InputEvent& event, int type)
{
    if (m_Stack.empty())
        return;
    const Entry& top = m_Stack.back();
    event.mousePosition = Clip(m_AbsoluteMousePosition);
    // Tested before the clip offsets are taken off, because top.rect is itself in absolute
    // coordinates.
    m_Enabled = top.rect.Contains(Project(m_InverseMatrix, m_AbsoluteMousePosition));
    // Both ends go through the same clip, so the offsets cancel and only the matrix counts: under
    // a scale of 2 a delta of 10 becomes 5.
    if (type != kTypeKeepsDelta)
        event.delta = event.mousePosition - Clip(m_PreviousAbsoluteMousePosition);
    m_VisibleRect = Rectf(-top.scrollOffset.x, -top.scrollOffset.y, top.rect.width, top.rect.height);
    if (type == kTypeRepaint)
        SetUpRepaint(top);
}

void GUIClipState::SetUpRepaint(const Entry& top)
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    const float screenWidth = static_cast<float>(GetScreenManager().GetWidth());
    const float screenHeight = static_cast<float>(GetScreenManager().GetHeight());
    if (device == nullptr || screenWidth <= 0.0f || screenHeight <= 0.0f)
        return;
    // The clip's share of the screen, 0.5 for a 400 wide clip on an 800 wide screen. The
    // projection below stretches the clip's width over the full viewport, and this scale undoes
    // that, keeping one unit at one pixel.
    const Vector3f scale(RoundHalfUp(std::max(top.rect.width, 0.0f)) / screenWidth,
                         RoundHalfUp(std::max(top.rect.height, 0.0f)) / screenHeight, 1.0f);
    const Vector2f origin = Project(m_Matrix, Vector2f(RoundHalfUp(top.rect.x - top.renderOffset.x),
                                                       RoundHalfUp(top.rect.y - top.renderOffset.y)));
    Matrix4x4f model;
    model.SetTranslate(Vector3f(origin.x * scale.x, origin.y * scale.y, 0.0f));
    model *= Matrix4x4f().SetScale(scale);

    SetViewportFromRect(Rectf(0.0f, 0.0f, screenWidth, screenHeight));
    SetGUIClipRect(m_VisibleRect);

    // The first visible content point, put through the same matrix and scale as the drawing.
    // Starting the projection there places that point at the clip's origin.
    const Vector2f corner = Project(m_Matrix, Vector2f(-top.scrollOffset.x, -top.scrollOffset.y));
    const Vector2f c(corner.x * scale.x, corner.y * scale.y);
    Matrix4x4f projection;
    // Bottom is given the larger y, so y grows downwards as in GUI coordinates.
    projection.SetOrtho(c.x, c.x + RoundHalfUp(top.rect.width), c.y + RoundHalfUp(top.rect.height), c.y,
                        -1.0f, 100.0f);
    ApplyHalfTexelOffset(projection);
    device->SetProjectionMatrix(projection * model * m_Matrix);
    device->SetViewMatrix(Matrix4x4f::identity);
}

GUIClipState& GetGUIClipState()
{
    static GUIClipState s_State;
    return s_State;
}

void SetGUIClipRect(const Rectf& rect)
{
    gGUIClipRect = rect;
    float m[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
    if (rect.width > 0.0f && rect.height > 0.0f)
    {
        // For x = 100 and width 200, position 100 maps to 0.0625 and position 300 to 0.9375.
        m[0] = 0.875f / rect.width;
        m[5] = 0.875f / rect.height;
        m[12] = 1.0f / 16.0f - rect.x * m[0];
        m[13] = 1.0f / 16.0f - rect.y * m[5];
    }
    else
    {
        // Nothing is inside: every position falls on the transparent border.
        m[12] = m[13] = -1.0f;
    }
    // Interned each time: the names start over after a clean-up.
    ShaderLab::GetGlobalProperties().SetMatrix(FastPropertyName::InternName("_GUIClipTextureMatrix"), m);
}

const Rectf& GetGUIClipRect()
{
    return gGUIClipRect;
}
