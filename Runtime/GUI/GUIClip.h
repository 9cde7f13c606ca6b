#pragma once
// The clip stack of one OnGUI pass: nested clip rectangles (scroll views,
// windows, groups), the GUI matrix and the absolute mouse position of the
// event in hand. Every change re-expresses the event's mouse position and
// delta in the top clip's coordinates; for a repaint it also sets the
// viewport, the projection and the GUI clip rectangle so that drawing
// happens in those coordinates and is cut at the clip's edges.
//
// Unbalanced use is reported and the state stays usable; the next Begin
// rebuilds it.

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

#include <cstddef>
#include <vector>

struct InputEvent;

class GUIClipState
{
public:
    // Event types the stack treats apart.
    enum
    {
        kTypeKeepsDelta = 6,
        kTypeRepaint = 7,
        kTypeIgnore = 11,
        kTypeUsed = 12,
    };

    struct Entry
    {
        Rectf rect;            // absolute, cut to the parent
        Vector2f scrollOffset; // content origin = rect position + scroll offset
        Vector2f renderOffset; // absolute position of the device origin while drawing
    };

    GUIClipState();

    void Begin(InputEvent& event, int type);
    void End(int type);
    // Empties the stack without a message (an exception ended the pass).
    void EndThroughException() { m_Stack.clear(); }
    void Push(InputEvent& event, int type, const Rectf& rect, const Vector2f& scrollOffset,
              const Vector2f& renderOffset, bool resetOffset);
    void Pop(InputEvent& event, int type);
    // A matrix without an inverse is reported and ignored.
    void SetMatrix(InputEvent& event, int type, const Matrix4x4f& matrix);
    const Matrix4x4f& GetMatrix() const { return m_Matrix; }

    // From absolute GUI coordinates to the top clip's, and back ((0, 0) on an
    // empty stack). UnclipRect moves without the GUI matrix.
    Vector2f Clip(const Vector2f& absolute) const;
    Vector2f Unclip(const Vector2f& local) const;
    Rectf UnclipRect(const Rectf& local) const;

    const Vector2f& GetAbsoluteMousePosition() const { return m_AbsoluteMousePosition; }
    // Whether the mouse lies inside the top clip.
    bool GetEnabled() const { return m_Enabled; }
    // The top clip's area in its own coordinates.
    const Rectf& GetVisibleRect() const { return m_VisibleRect; }
    const std::vector<Entry>& GetStack() const { return m_Stack; }

private:
    void Apply(InputEvent& event, int type);
    void SetUpRepaint(const Entry& top);

    std::vector<Entry> m_Stack;
    Matrix4x4f m_Matrix;
    Matrix4x4f m_InverseMatrix;
    Vector2f m_AbsoluteMousePosition;
    Vector2f m_PreviousAbsoluteMousePosition;
    Rectf m_VisibleRect;
    bool m_Enabled = false;
};

GUIClipState& GetGUIClipState();

// The rectangle that GUI drawing is cut to: stored, and published as the
// global "_GUIClipTextureMatrix", which maps it onto the inner texels (1/16
// to 15/16) of the clip texture. An empty rectangle maps everything outside.
void SetGUIClipRect(const Rectf& rect);
const Rectf& GetGUIClipRect();
