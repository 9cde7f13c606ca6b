using System;
using QueltEngine;

// Plays a sprite sheet on its object: the material shows one cell of a
// texture laid out as a grid of frames, left to right and from the top row
// down, and the texture offset steps from cell to cell at a fixed rate. Each
// object starts at a random point of the cycle, so several do not run in step.
public class TextureSheetAnimator : MonoBehaviour
{
    const string kTextureProperty = "_MainTex";

    // Random start offset in seconds, set at the start.
    [NonSerialized] public float timeOffset;
    // The sheet; a level may set other values.
    public int columns;
    public int rows;
    public float framesPerSecond;
    // The current frame, 0 to columns x rows - 1, its cell and its offset.
    [NonSerialized] public int frameIndex;
    [NonSerialized] public float cellWidth;
    [NonSerialized] public float cellHeight;
    [NonSerialized] public int column;
    [NonSerialized] public int row;
    [NonSerialized] public float offsetU;
    [NonSerialized] public float offsetV;

    public TextureSheetAnimator()
    {
        columns = 10;
        rows = 2;
        framesPerSecond = 15.0f;
    }

    public void Start()
    {
        // A sheet without cells would divide by zero at every frame.
        if (columns < 1 || rows < 1)
        {
            Debug.LogWarning("Texture sheet of " + name + " has " + columns + " x " + rows +
                             " cells; it plays as one cell.");
            columns = Math.Max(columns, 1);
            rows = Math.Max(rows, 1);
        }
        timeOffset = QueltEngine.Random.Range(0.0f, 2.0f);
        cellWidth = (float)(1.0 / columns);
        cellHeight = (float)(1.0 / rows);
        renderer.material.SetTextureScale(kTextureProperty, new Vector2(cellWidth, cellHeight));
    }

    // The frame of the time since the start plus the offset; texture v grows
    // upwards, so the top row is the highest offset.
    public void Update()
    {
        int frames = columns * rows;
        frameIndex = (int)(((double)Time.time + timeOffset) * framesPerSecond);
        // A negative rate runs the cycle backwards.
        frameIndex = (frameIndex % frames + frames) % frames;
        column = frameIndex % columns;
        row = frameIndex / columns;
        offsetU = (float)(column * (double)cellWidth);
        offsetV = (float)((1.0 - cellHeight) - row * (double)cellHeight);
        renderer.material.SetTextureOffset(kTextureProperty, new Vector2(offsetU, offsetV));
    }
}
