#pragma once
// A GL function table that records every state-changing call as text
// ("glEnable(GL_BLEND)") instead of drawing, for checking call order and
// skipped calls without a context. Queries answer from settable values and
// are not recorded. One recorder may be live at a time.

#include "Runtime/GfxDevice/opengles/GLESFunctions.h"

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class RecordingGLES
{
public:
    RecordingGLES();
    ~RecordingGLES();
    RecordingGLES(const RecordingGLES&) = delete;
    RecordingGLES& operator=(const RecordingGLES&) = delete;

    const GLESFunctions& Table() const { return m_Table; }

    std::vector<std::string> calls;
    void Clear() { calls.clear(); }
    // Calls recorded since the mark; Mark() returns the current position.
    size_t Mark() const { return calls.size(); }
    std::vector<std::string> Since(size_t mark) const
    {
        return std::vector<std::string>(calls.begin() + static_cast<long>(mark), calls.end());
    }

    // Answers: glGetIntegerv writes nothing for names not in the map.
    std::map<GLenum, GLint> integers;
    std::string extensions;
    std::deque<GLenum> pendingErrors; // glGetError pops these, then GL_NO_ERROR
    GLenum framebufferStatus = GL_FRAMEBUFFER_COMPLETE_OES;
    std::set<GLuint> liveTextures; // names bound at least once and not deleted
    // The bytes of each glTexImage2D, glTexSubImage2D and
    // glCompressedTexImage2D, in call order; onUpload runs after each.
    std::vector<std::vector<unsigned char>> uploads;
    std::function<void()> onUpload;
    // Filled by glReadPixels: every pixel gets this RGBA value.
    unsigned char readValue[4] = {0, 0, 0, 0};
    // glGenBuffers hands out 0 (no buffer) while this is set.
    bool failBufferCreation = false;
    std::set<GLuint> liveBuffers;
    // The indices of the last glDrawElements, widened (16- or 32-bit).
    std::vector<unsigned> lastDrawIndices;

    static RecordingGLES* Current();

private:
    GLESFunctions m_Table;
};

// Name of a GL enum value the device uses ("GL_BLEND"), or its hex value.
std::string GLEnumName(GLenum value);

// The recorded calls that start with prefix ("glDrawElements"), in order.
std::vector<std::string> CallsStartingWith(const std::vector<std::string>& calls, const std::string& prefix);
