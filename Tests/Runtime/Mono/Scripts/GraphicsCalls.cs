using System;
using QueltEngine;

namespace QueltTests
{
    // What a script does with renderers, materials, textures and the screen:
    // each call's outcome, or "<null reference>" when it throws that.
    public static class GraphicsCalls
    {
        public static string TextureSize(Texture texture)
        {
            try
            {
                return texture.width + " x " + texture.height;
            }
            catch (NullReferenceException)
            {
                return "<null reference>";
            }
        }

        public static string RenderTextureSize(RenderTexture texture)
        {
            try
            {
                return texture.width + " x " + texture.height;
            }
            catch (NullReferenceException)
            {
                return "<null reference>";
            }
        }

        public static string ScreenSize()
        {
            return Screen.width + " x " + Screen.height;
        }

        public static string SetEnabled(Renderer renderer, bool enabled)
        {
            try
            {
                renderer.enabled = enabled;
                return "set";
            }
            catch (NullReferenceException)
            {
                return "<null reference>";
            }
        }

        public static string SetMaterial(Renderer renderer, Material material)
        {
            try
            {
                renderer.material = material;
                return "set";
            }
            catch (NullReferenceException)
            {
                return "<null reference>";
            }
        }

        public static string GetMaterial(Renderer renderer)
        {
            try
            {
                Material material = renderer.material;
                return material == null ? "null" : material.name;
            }
            catch (NullReferenceException)
            {
                return "<null reference>";
            }
        }

        public static string SetTexture(Material material, string name, Texture texture)
        {
            try
            {
                material.SetTexture(name, texture);
                return "set";
            }
            catch (NullReferenceException)
            {
                return "<null reference>";
            }
        }

        public static string SetTextureScaleAndOffset(Material material, string name, float scale, float offset)
        {
            try
            {
                material.SetTextureScale(name, new Vector2(scale, scale * 2.0f));
                material.SetTextureOffset(name, new Vector2(offset, offset * 2.0f));
                return "set";
            }
            catch (NullReferenceException)
            {
                return "<null reference>";
            }
        }
    }
}
