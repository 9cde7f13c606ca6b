namespace QueltEngine
{
    // What an automatic-layout option sets. Values 8 to 12 carry nothing and
    // are ignored.
    internal enum AutoLayoutOptionKind
    {
        FixedWidth = 0,
        FixedHeight = 1,
        MinWidth = 2,
        MaxWidth = 3,
        MinHeight = 4,
        MaxHeight = 5,
        StretchWidth = 6,
        StretchHeight = 7,
        Spacing = 13,
    }

    // One size or stretch request for a layout entry. The value is boxed: a
    // float for the sizes, an int for the stretch weights and the spacing; a
    // value of the other kind raises InvalidCastException when the option
    // is taken.
    internal sealed class AutoLayoutOption
    {
        internal AutoLayoutOptionKind kind;
        internal object value;

        internal AutoLayoutOption(AutoLayoutOptionKind kind, object value)
        {
            this.kind = kind;
            this.value = value;
        }

        internal static AutoLayoutOption Width(float width)
        {
            return new AutoLayoutOption(AutoLayoutOptionKind.FixedWidth, width);
        }

        internal static AutoLayoutOption Height(float height)
        {
            return new AutoLayoutOption(AutoLayoutOptionKind.FixedHeight, height);
        }
    }
}
