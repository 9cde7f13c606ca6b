namespace QueltEngine
{
    // The axes a rotation is given in.
    public enum Space
    {
        World = 0,
        Self = 1,
    }
}
