using QueltEngine;

// The options panel a level opens from its pause menu: the menu's tilt,
// sensitivity and sound controls over the paused screen, without the ball
// styles. Its back button returns to the pause menu.
public partial class BallController
{
    partial void DrawOptions()
    {
        MainMenu.DrawTiltControls();
        MainMenu.DrawSensitivitySlider(165);
        if (MainMenu.OptionsBackButton())
            CloseOptions();
        MainMenu.DrawSoundSwitch();
    }
}
