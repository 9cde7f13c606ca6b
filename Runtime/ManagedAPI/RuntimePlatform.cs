namespace QueltEngine
{
    // The kind of player the game runs in.
    public enum RuntimePlatform
    {
        IPhonePlayer = 8,
    }

    // The language of the device's user interface.
    public enum SystemLanguage
    {
        Unknown = 40,
    }
}
