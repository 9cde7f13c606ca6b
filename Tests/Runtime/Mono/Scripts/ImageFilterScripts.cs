using System;
using System.Runtime.CompilerServices;
using QueltEngine;

namespace QueltTests
{
    // Registered by the image filter tests: the engine's blit through a
    // material's passes (-1: all), or its plain copy without a material.
    public static class ImageFilterHooks
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Blit(Texture source, RenderTexture destination, Material material, int pass);
    }

    // Filters that log what they were handed: the source's width and whether
    // the destination is the screen; each copies its source on.
    public class FirstFilter : MonoBehaviour
    {
        void Start() { LifeLog.Add(this, "Start"); }
        void OnRenderImage(RenderTexture source, RenderTexture destination)
        {
            LifeLog.Add(this, Describe(source, destination));
            ImageFilterHooks.Blit(source, destination, null, -1);
        }

        public static string Describe(RenderTexture source, RenderTexture destination)
        {
            return "OnRenderImage(" + (source != null ? source.width.ToString() : "none") + ", " +
                   (destination != null ? destination.width.ToString() : "screen") + ")";
        }
    }

    public class SecondFilter : MonoBehaviour
    {
        void OnRenderImage(RenderTexture source, RenderTexture destination)
        {
            LifeLog.Add(this, FirstFilter.Describe(source, destination));
            ImageFilterHooks.Blit(source, destination, null, -1);
        }
    }

    public class ThrowingFilter : MonoBehaviour
    {
        void OnRenderImage(RenderTexture source, RenderTexture destination)
        {
            LifeLog.Add(this, "OnRenderImage");
            throw new InvalidOperationException("filter failed");
        }
    }

    // Draws its source through the material (an inverting shader set by the
    // test) into the destination.
    public class InvertsImage : MonoBehaviour
    {
        public Material material;

        void OnRenderImage(RenderTexture source, RenderTexture destination)
        {
            ImageFilterHooks.Blit(source, destination, material, -1);
        }
    }
}
