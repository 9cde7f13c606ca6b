using System;
using System.Globalization;
using QueltEngine;
using QueltGame;

// The menu's options, statistics and info screens, and the controls both
// options panels draw (the menu's and the one a level opens from its pause
// menu): the spirit level with its calibrate and reset buttons, the
// sensitivity slider, the options' back button and the sound switch. The
// slider and the switch are invisible controls lying over the images that
// show them.
public partial class MainMenu
{
    // The options' resources, loaded by the first menu start.
    public static GUIStyle optionLabelStyle;
    public static GUIStyle calibrateStyle;
    public static GUIStyle resetCalibrationStyle;
    public static GUIStyle percentStyle;
    public static Texture2D indicatorTexture;
    public static Texture2D bubbleTexture;
    public static Texture2D sliderTrackTexture;
    public static Texture2D sliderThumbTexture;
    public static Texture2D soundOnTexture;
    public static Texture2D soundOffTexture;

    [NonSerialized] public Texture2D ballStylesTexture;
    [NonSerialized] public Texture2D ballStyleMarkerTexture;

    const float kLowestSensitivity = 0.3f;
    const float kHighestSensitivity = 1.5f;
    const float kDefaultSensitivity = 1.0f;
    // Reference pixels the bubble moves per g of tilt, and at most from the
    // dial's centre in any direction: the bubble (kBubbleSize across) stays
    // on the dial's face, 48 across inside its 53 (Options/indicator).
    const double kBubbleTravel = 60;
    const double kBubbleReach = 11.5;
    const double kBubbleSize = 25;
    const int kThumbWidth = 32;
    // The tint of the track's filled part.
    static readonly Color kSliderFill = new Color(0.3f, 0.55f, 0.95f, 1.0f);

    // The ball style images on every start; the shared styles and images
    // only while they are missing.
    void LoadOptionResources()
    {
        ballStylesTexture = Image(resourcePrefix + GameResourcePaths.BallStylesImage);
        ballStyleMarkerTexture = Image(resourcePrefix + GameResourcePaths.BallStyleMarkerImage);
        if (optionLabelStyle == null)
            optionLabelStyle = TextStyle(optionFont, Color.black, TextAnchor.MiddleLeft);
        if (calibrateStyle == null)
            calibrateStyle = PressableStyle(GameResourcePaths.CalibrateImage, GameResourcePaths.CalibratePressedImage);
        if (resetCalibrationStyle == null)
            resetCalibrationStyle = PressableStyle(GameResourcePaths.ResetCalibrationImage,
                                                   GameResourcePaths.ResetCalibrationPressedImage);
        if (percentStyle == null)
            percentStyle = TextStyle(numberFont, Color.black, TextAnchor.MiddleRight);
        if (indicatorTexture == null)
            indicatorTexture = Image(resourcePrefix + GameResourcePaths.IndicatorImage);
        if (bubbleTexture == null)
            bubbleTexture = Image(resourcePrefix + GameResourcePaths.BubbleImage);
        if (sliderTrackTexture == null)
            sliderTrackTexture = Image(resourcePrefix + GameResourcePaths.SliderTrackImage);
        if (sliderThumbTexture == null)
            sliderThumbTexture = Image(resourcePrefix + GameResourcePaths.SliderThumbImage);
        if (soundOnTexture == null)
            soundOnTexture = Image(resourcePrefix + GameResourcePaths.SoundOnImage);
        if (soundOffTexture == null)
            soundOffTexture = Image(resourcePrefix + GameResourcePaths.SoundOffImage);
    }

    static GUIStyle PressableStyle(string normal, string pressed)
    {
        GUIStyle style = ImageStyle(resourcePrefix + normal);
        style.active.background = Image(resourcePrefix + pressed);
        return style;
    }

    // The ball style grid with its gliding marker, then the controls the
    // level's options panel has too.
    partial void DrawOptions()
    {
        int s = guiScale;
        markerX += (float)(((double)markerTargetX - markerX) / 13);
        markerY += (float)(((double)markerTargetY - markerY) / 13);
        if (ballStyleMarkerTexture != null)
            DrawImage(new Rect(markerX, markerY, ballStyleMarkerTexture.width, ballStyleMarkerTexture.height),
                      ballStyleMarkerTexture);
        if (ballStylesTexture != null)
            DrawImage(new Rect(0, screenHeight - 190 * s, ballStylesTexture.width, ballStylesTexture.height),
                      ballStylesTexture);
        GUI.Label(new Rect(markerX, markerY + 36 * s, 150 * s, 20 * s), ballStyleName, optionLabelStyle);

        // Choices 0 and 1 on the upper row, 2 and 3 below.
        SetAlpha(0.0f);
        for (int choice = 0; choice < kBallStyles.Length; choice++)
        {
            Rect button = new Rect((15 + 50 * (choice % 2)) * s, screenHeight - (195 - 50 * (choice / 2)) * s,
                                   50 * s, 50 * s);
            if (GUI.Button(button, ""))
            {
                PlayClickSound();
                SelectBallStyle(choice);
            }
        }
        SetAlpha(1.0f);

        DrawTiltControls();
        DrawSensitivitySlider(166);
        if (OptionsBackButton())
            BackToMainScreen();
        DrawSoundSwitch();
    }

    // The spirit level: the bubble's target is its rest moved by the tilt
    // from the calibration (the accelerometer's y across, its x down); the
    // bubble eases a tenth of the way there each pass and stays within
    // kBubbleReach of the centred place, whichever way it is tilted. The calibrate and reset buttons store
    // the calibration at once, without a click.
    public static void DrawTiltControls()
    {
        int s = guiScale;
        Vector3 a = Input.acceleration;
        Vector2 c = calibration;
        Vector2 rest = bubbleRest;
        bubbleTarget = new Vector2((float)(rest.x + ((double)a.y - c.y) * kBubbleTravel * s),
                                   (float)(rest.y + ((double)a.x - c.x) * kBubbleTravel * s));
        double x = bubblePosition.x + ((double)bubbleTarget.x - bubblePosition.x) / 10;
        double y = bubblePosition.y + ((double)bubbleTarget.y - bubblePosition.y) / 10;
        double middleX = indicatorCentre.x - kBubbleSize / 2 * s, middleY = indicatorCentre.y - kBubbleSize / 2 * s;
        double dx = x - middleX, dy = y - middleY;
        double away = Math.Sqrt(dx * dx + dy * dy), reach = kBubbleReach * s;
        if (away > reach)
        {
            dx = dx * reach / away;
            dy = dy * reach / away;
        }
        bubblePosition = new Vector2((float)(middleX + dx), (float)(middleY + dy));

        Vector2 centre = indicatorCentre, size = indicatorSize;
        DrawImage(new Rect((float)(centre.x - size.x / 2.0), (float)(centre.y - size.y / 2.0), size.x, size.y),
                  indicatorTexture);
        DrawImage(new Rect(bubblePosition.x, bubblePosition.y, (float)(kBubbleSize * s), (float)(kBubbleSize * s)),
                  bubbleTexture);

        if (GUI.Button(new Rect(288 * s, (float)(98.5 * s), 111 * s, 53 * s), "", calibrateStyle))
            StoreCalibration(new Vector2(a.x, a.y));
        if (GUI.Button(new Rect(410 * s, (float)(98.5 * s), 53 * s, 53 * s), "", resetCalibrationStyle))
            StoreCalibration(new Vector2(0.0f, 0.0f));
    }

    static void StoreCalibration(Vector2 level)
    {
        calibration = level;
        PlayerPrefs.SetFloat(GameLiterals.CalibrationXKey, level.x);
        PlayerPrefs.SetFloat(GameLiterals.CalibrationYKey, level.y);
    }

    // The invisible slider over its track and thumb images, its caption and
    // the value as a percentage (labelY in reference pixels). The track is
    // filled up to the thumb. The slider changes the sensitivity for this
    // run; the back button stores it.
    public static void DrawSensitivitySlider(int labelY)
    {
        int s = guiScale;
        SetAlpha(0.0f);
        sensitivity = GUI.HorizontalSlider(new Rect(225 * s, 175 * s, 230 * s, 35 * s), sensitivity,
                                           kLowestSensitivity, kHighestSensitivity);
        SetAlpha(1.0f);
        DrawImage(new Rect(225 * s, 171 * s, 233 * s, 24 * s), sliderTrackTexture);
        // The thumb travels 202 over the slider's range.
        double along = 202 * ((double)sensitivity - kLowestSensitivity) / ((double)kHighestSensitivity - kLowestSensitivity);
        Color color = GUI.color;
        GUI.BeginGroup(new Rect(225 * s, 171 * s, (float)((along + kThumbWidth / 2) * s), 24 * s));
        GUI.color = new Color((float)(color.r * kSliderFill.r), (float)(color.g * kSliderFill.g),
                              (float)(color.b * kSliderFill.b), color.a);
        DrawImage(new Rect(0, 0, 233 * s, 24 * s), sliderTrackTexture);
        GUI.color = color;
        GUI.EndGroup();
        DrawImage(new Rect((float)((225 + along) * s), 183 * s, kThumbWidth * s, 18 * s), sliderThumbTexture);
        GUI.Label(new Rect(225 * s, labelY * s, 130 * s, 20 * s), GameLiterals.SensitivityCaption, optionLabelStyle);
        GUI.Label(new Rect(357 * s, labelY * s, 100 * s, 20 * s), SensitivityText(sensitivity), percentStyle);
    }

    // The sensitivity as a whole percentage, rounded to the nearest: the
    // slider's far right may stop a hair below its end.
    public static string SensitivityText(float value)
    {
        int percent = (int)Math.Round((double)value * 100.0);
        return percent.ToString(CultureInfo.InvariantCulture) + GameLiterals.PercentSuffix;
    }

    // The options panels' back button; a press stores the sensitivity.
    public static bool OptionsBackButton()
    {
        if (!GUI.Button(backButtonRect, "", backButtonStyle))
            return false;
        StoreSensitivity();
        return true;
    }

    public static void StoreSensitivity()
    {
        PlayerPrefs.SetFloat(GameLiterals.SensitivityKey, sensitivity);
    }

    // The switch answers on the right half of its picture only, and stores
    // its state at once, without a click.
    public static void DrawSoundSwitch()
    {
        int s = guiScale;
        Texture2D on = soundOnTexture;
        int width = on != null ? on.width : 0;
        int height = on != null ? on.height : 0;
        SetAlpha(0.0f);
        if (GUI.Button(new Rect(225 * s + width / 2, 220 * s, width / 2, height + 10 * s), ""))
        {
            soundOn = !soundOn;
            PlayerPrefs.SetInt(GameLiterals.SoundOnKey, soundOn ? 1 : 0);
        }
        SetAlpha(1.0f);
        Texture2D shown = soundOn ? soundOnTexture : soundOffTexture;
        if (shown != null)
            DrawImage(new Rect(225 * s, 225 * s, shown.width, shown.height), shown);
    }

    // The totals kept over every run: captions on the left, the values
    // under each.
    partial void DrawStatistics()
    {
        int s = guiScale;
        textStyle.alignment = TextAnchor.UpperLeft;
        GUI.Label(new Rect(80 * s, 100 * s, 300 * s, 300 * s),
                  GameLiterals.PickupsCaption + GameLiterals.StatisticsBreak + GameLiterals.PlayTimeCaption +
                      GameLiterals.StatisticsBreak + GameLiterals.FallsCaption,
                  textStyle);
        textStyle.alignment = TextAnchor.MiddleCenter;

        labelStyle.alignment = TextAnchor.MiddleLeft;
        GUI.Label(new Rect(100 * s, 115 * s, 300 * s, 40 * s), pickupCount.ToString(CultureInfo.InvariantCulture),
                  labelStyle);
        GUI.Label(new Rect(100 * s, 185 * s, 300 * s, 40 * s),
                  playSeconds < 1 ? GameLiterals.ZeroTimeText : FormatTime(playSeconds), labelStyle);
        GUI.Label(new Rect(100 * s, 255 * s, 300 * s, 40 * s),
                  fallCount.ToString(CultureInfo.InvariantCulture) + GameLiterals.FallsSuffix, labelStyle);
        labelStyle.alignment = TextAnchor.MiddleRight;

        if (GUI.Button(backButtonRect, "", backButtonStyle))
            BackToMainScreen();
    }

    // The info text with a light shadow, the web link, and the support
    // button: the mail composer, or an alert where the device has no mail.
    partial void DrawInfo()
    {
        int s = guiScale;
        int width = screenWidth, height = screenHeight;
        if (GUI.Button(backButtonRect, "", backButtonStyle))
            BackToMainScreen();

        textStyle.normal.textColor = Color.white;
        GUI.Label(new Rect(1 * s, -25 * s, width, height), infoText, textStyle);
        textStyle.normal.textColor = Color.black;
        GUI.Label(new Rect(0, -26 * s, width, height), infoText, textStyle);

        GUI.Label(new Rect(0, 218 * s, width, 40 * s), GameLiterals.InfoLinkText, textStyle);
        SetAlpha(0.0f);
        if (GUI.Button(new Rect((width - 300 * s) / 2, 210 * s, 300 * s, 50 * s), ""))
        {
            Application.OpenURL(GameLiterals.InfoPage);
            PlayClickSound();
        }
        SetAlpha(1.0f);

        Rect support = new Rect(285 * s, backButtonRect.y, 180 * s, menuButtonHeight);
        SetAlpha(0.7f);
        DrawImage(support, panelTexture);
        SetAlpha(1.0f);
        if (GUI.Button(support, GameLiterals.SupportText, menuButtonStyle))
        {
            PlayClickSound();
            if (DialogPlugin.IsMailAvailable())
                DialogPlugin.ShowMailComposer(GameLiterals.SupportAddress, GameLiterals.SupportSubject, "", false);
            else
                DialogPlugin.ShowAlert(GameLiterals.NoMailTitle, GameLiterals.NoMailMessage, GameLiterals.NoMailButton);
        }
    }
}
