/*
 * Takes a renderer out of its scene, on destruction or on request, and turns lightmap indices into
 * their one-byte form.
 */
#include "Runtime/Camera/BaseRenderer.h"

#include "Runtime/Camera/Scene.h"
#include "Runtime/Utilities/LogAssert.h"

BaseRenderer::~BaseRenderer()
{
    // Quietly: no renderer operation can be called from here.
    if (m_SceneNode.scene != nullptr)
        m_SceneNode.scene->RemoveRenderer(m_SceneNode);
    m_SceneNode.link.RemoveFromList();
}

void BaseRenderer::SetLightmapIndex(int index)
{
    if (index == -1)
    {
        m_LightmapIndex = kNoLightmapIndex;
        return;
    }
    // -1 has already returned, so this catches the other negative values and those from 256 up,
    // before the cast could wrap 256 to 0.
    if (index < 0 || index > 255)
    {
        m_LightmapIndex = kNoLightmapIndex;
        ErrorString("Lightmap index must be less than 256");
        return;
    }
    m_LightmapIndex = static_cast<std::uint8_t>(index);
}

void BaseRenderer::RemoveFromScene()
{
    if (!m_SceneNode.IsInScene() || m_SceneNode.scene == nullptr)
        return;
    // Must be read before RemoveRenderer, which takes the culling record away.
    const bool wasVisible = m_SceneNode.cullRecord != nullptr;
    m_SceneNode.scene->RemoveRenderer(m_SceneNode);
    if (wasVisible)
        BecameInvisible();
}
