/*
 * Defines two tables as macros that take another macro and call it once per row, so a table yields
 * nothing until a user supplies the row's meaning. The string table is expanded at the end into
 * constants in GameLiteral; the resource table is only defined here. Both table macros stay
 * defined for every includer, which can expand them again in a form of its own. A row added to a
 * table reaches each expansion at the next build, with no second list to update.
 */
#pragma once
// The game's literals, in one table: the data builder writes these names into
// the baked data and generates the scripts' constants from the same lines
// (GameLiterals.cs, class QueltGame.GameLiterals), so the two cannot drift.
//
// QUELT_GAME_STRINGS(X): X(kind, name, "value"), kind one of
//   Scene      a scene name (a level's scene is also named by its decimal number)
//   Object     a game object name the scripts find or compare
//   Tag        a tag the scripts compare (registered as a user tag)
//   Layer      a user layer (layers 8 and up, in table order)
//   Animation  an animation name the scripts play
//   PrefKey    a saved preference key
//   Text       any other literal (the HD prefix, the array separator, the
//              plugin library the scripts bind, texts shown or passed to
//              the plugins)
// QUELT_GAME_RESOURCES(R): R(name, "path", ClassName, prefixed): a resource the
// scripts load by path; ClassName is the type they cast it to; a prefixed one
// is loaded as the HD prefix (or nothing) followed by the path, so it exists
// twice.

#define QUELT_GAME_STRINGS(X)                                                                                \
    X(Scene, StartupScene, "Startup")                                                                        \
    X(Scene, MenuScene, "Menu")                                                                              \
    X(Object, MainCamera, "Main Camera")                                                                     \
    X(Object, Ball, "Ball")                                                                                  \
    X(Object, BallVisual, "BallVisual")                                                                      \
    X(Object, AltBallVisual, "BallVisualAlt")                                                                \
    X(Object, BallAccessory, "BallAccessory")                                                                \
    X(Object, Style3Accessory, "BallAccessory3")                                                             \
    X(Object, Hole, "Hole")                                                                                  \
    X(Object, Goal, "Goal")                                                                                  \
    X(Object, Pickup, "Pickup")                                                                              \
    X(Object, Floor, "Floor")                                                                                \
    X(Object, Wall, "Wall")                                                                                  \
    X(Object, Decoration, "Decoration")                                                                      \
    X(Object, CheckpointPrefix, "Checkpoint")                                                                \
    X(Object, FlagPrefix, "Flag")                                                                            \
    X(Object, CheckpointSound, "CheckpointSound")                                                            \
    X(Tag, BallTag, "Ball")                                                                                  \
    X(Tag, PickupTag, "Pickup")                                                                              \
    X(Tag, WallTag, "Wall")                                                                                  \
    X(Tag, EveryTimeCheckpointTag, "EveryTimeCheckpoint")                                                    \
    X(Layer, GroundLayer, "Ground")                                                                          \
    X(Animation, FlagAnimation, "FlagWave")                                                                  \
    X(PrefKey, HighestUnlockedKey, "highestUnlocked")                                                        \
    X(PrefKey, BallStyleKey, "ballStyle")                                                                    \
    X(PrefKey, CalibrationXKey, "calibrationX")                                                              \
    X(PrefKey, CalibrationYKey, "calibrationY")                                                              \
    X(PrefKey, SensitivityKey, "sensitivity")                                                                \
    X(PrefKey, SoundOnKey, "soundOn")                                                                        \
    X(PrefKey, BestTimesKey, "bestTimes")                                                                    \
    X(PrefKey, RatingsKey, "ratings")                                                                        \
    X(PrefKey, FallsKey, "falls")                                                                            \
    X(PrefKey, PlaySecondsKey, "playSeconds")                                                                \
    X(PrefKey, PickupsKey, "pickups")                                                                        \
    X(Text, HDPrefix, "hd/")                                                                                 \
    X(Text, Separator, ";")                                                                                  \
    X(Text, PluginLibrary, "QueltPlugins")                                                                   \
    X(Text, RatingPromptTitle, "Enjoying Quelt?")                                                            \
    X(Text, StoreLink, "https://quelt.example/rate")                                                         \
    X(Text, BallStyleName0, "Marble")                                                                        \
    X(Text, BallStyleName1, "Steel")                                                                         \
    X(Text, BallStyleName2, "Glass")                                                                         \
    X(Text, BallStyleName3, "Stone")                                                                         \
    X(Text, HoursSuffix, "h ")                                                                               \
    X(Text, MinutesSuffix, "min ")                                                                           \
    X(Text, SecondsSuffix, "s")                                                                              \
    X(Text, InfoText, "Roll the ball through the mazes.")                                                    \
    X(Text, InfoTextLine2, "\nBeat the par time for three stars.")                                           \
    X(Text, InfoTextLine3, "\nA fall sends you back to the last flag.")                                      \
    X(Text, InfoLinkText, "quelt.example")                                                                   \
    X(Text, InfoPage, "https://quelt.example/info")                                                          \
    X(Text, SupportText, "Support")                                                                          \
    X(Text, SupportAddress, "support@quelt.example")                                                         \
    X(Text, SupportSubject, "Quelt support")                                                                 \
    X(Text, NoMailTitle, "No mail account")                                                                  \
    X(Text, NoMailMessage, "Set up a mail account on this device to write to us.")                           \
    X(Text, NoMailButton, "OK")                                                                              \
    X(Text, PickupsCaption, "Pickups")                                                                       \
    X(Text, PlayTimeCaption, "Play time")                                                                    \
    X(Text, FallsCaption, "Falls")                                                                           \
    X(Text, StatisticsBreak, "\n\n\n")                                                                       \
    X(Text, ZeroTimeText, "0s")                                                                              \
    X(Text, FallsSuffix, " times")                                                                           \
    X(Text, SensitivityCaption, "Tilt sensitivity")                                                          \
    X(Text, PercentSuffix, "%")                                                                              \
    X(Text, AchievementFalls1000, "quelt.falls.1000")                                                        \
    X(Text, AchievementFalls3000, "quelt.falls.3000")                                                        \
    X(Text, AchievementFalls5000, "quelt.falls.5000")                                                        \
    X(Text, AchievementPickups500, "quelt.pickups.500")                                                      \
    X(Text, AchievementPickups1000, "quelt.pickups.1000")                                                    \
    X(Text, AchievementPickups2000, "quelt.pickups.2000")                                                    \
    X(Text, AchievementPickups5000, "quelt.pickups.5000")                                                    \
    X(Text, AchievementPlay1Hour, "quelt.play.1h")                                                           \
    X(Text, AchievementPlay5Hours, "quelt.play.5h")                                                          \
    X(Text, AchievementPlay10Hours, "quelt.play.10h")                                                        \
    X(Text, AchievementPlay24Hours, "quelt.play.24h")                                                        \
    X(Text, LevelsBoard, "quelt.levels")                                                                     \
    X(Text, PlayTimeBoard, "quelt.playtime")                                                                 \
    X(Text, PickupsBoard, "quelt.pickups")                                                                   \
    X(Text, LevelText, "Level ")                                                                             \
    X(Text, PausedSuffix, " paused")                                                                         \
    X(Text, CompletedSuffix, " complete!")                                                                   \
    X(Text, NotOpenedSuffix, " could not be opened")                                                         \
    X(Text, AllLevelsCompletedText, "All levels complete!")                                                  \
    X(Text, ResumeText, "Resume")                                                                            \
    X(Text, RestartText, "Restart")                                                                          \
    X(Text, MenuText, "Menu")                                                                                \
    X(Text, RetryText, "Retry")                                                                              \
    X(Text, SubmitScoresText, "Submit scores")                                                               \
    X(Text, BestTimeCaption, "Best")                                                                         \
    X(Text, CaptionSeparator, "\n\n\n")                                                                      \
    X(Text, ParTimeCaption, "Par")                                                                           \
    X(Text, RunTimeCaption, "Time")                                                                          \
    X(Text, NoTimeText, "-")                                                                                 \
    X(Text, PlayText, "Play")                                                                                \
    X(Text, LevelSelectTitle, "Choose a level")                                                              \
    X(Text, OptionsText, "Options")                                                                          \
    X(Text, LeaderboardsText, "Leaderboards")                                                                \
    X(Text, AchievementsText, "Achievements")                                                                \
    X(Text, WebText, "Website")                                                                              \
    X(Text, WebPage, "https://quelt.example/")                                                               \
    X(Text, LoadingText, "Loading...")

// Rows carry no separators, so the macro passed in must supply its own semicolon or comma. The
// class name and the prefixed flag are bare tokens, which lets that macro use them as code or turn
// them into text. By the prefix rule, NextButtonImage stands for both hd/Buttons/next and
// Buttons/next, while MenuButtonImage stands for Buttons/menu alone. Each row but the last needs
// its trailing backslash, and a // comment inside the table would swallow all rows after it,
// because lines are joined before comments are removed.
#define QUELT_GAME_RESOURCES(R)                                                                              \
    R(NextButtonImage, "Buttons/next", Texture2D, true)                                                      \
    R(PreviousButtonImage, "Buttons/previous", Texture2D, true)                                              \
    R(PauseButtonImage, "Buttons/pause", Texture2D, true)                                                    \
    R(BackButtonImage, "Buttons/back", Texture2D, true)                                                      \
    R(InfoButtonImage, "Buttons/info", Texture2D, true)                                                      \
    R(StatisticsButtonImage, "Buttons/statistics", Texture2D, true)                                          \
    R(MenuButtonImage, "Buttons/menu", Texture2D, false)                                                     \
    R(MenuButtonPressedImage, "Buttons/menupressed", Texture2D, false)                                       \
    R(LevelButtonImage, "Buttons/level", Texture2D, false)                                                   \
    R(LevelButtonPressedImage, "Buttons/levelpressed", Texture2D, false)                                     \
    R(TitleImage, "Menu/title", Texture2D, true)                                                             \
    R(BackgroundImage, "Menu/background", Texture2D, true)                                                   \
    R(PanelImage, "Menu/panel", Texture2D, false)                                                            \
    R(PageDotImage, "Menu/pagedot", Texture2D, false)                                                        \
    R(PageMarkerImage, "Menu/pagemarker", Texture2D, false)                                                  \
    R(RatingImage0, "Menu/rating0", Texture2D, true)                                                         \
    R(RatingImage1, "Menu/rating1", Texture2D, true)                                                         \
    R(RatingImage2, "Menu/rating2", Texture2D, true)                                                         \
    R(RatingImage3, "Menu/rating3", Texture2D, true)                                                         \
    R(BallTexture0, "Balls/ball0", Texture2D, false)                                                         \
    R(BallTexture1, "Balls/ball1", Texture2D, false)                                                         \
    R(Style3Material, "Balls/style3", Material, false)                                                       \
    R(CaptionFont, "Fonts/caption", Font, true)                                                              \
    R(LabelFont, "Fonts/label", Font, true)                                                                  \
    R(GoalClip, "Sounds/goal", AudioClip, false)                                                             \
    R(WallClip, "Sounds/wall", AudioClip, false)                                                             \
    R(WallClipStyle2, "Sounds/wall2", AudioClip, false)                                                      \
    R(PickupClip, "Sounds/pickup", AudioClip, false)                                                         \
    R(FallClip0, "Sounds/fall0", AudioClip, false)                                                           \
    R(FallClip1, "Sounds/fall1", AudioClip, false)                                                           \
    R(CheckpointClip, "Sounds/checkpoint", AudioClip, false)                                                 \
    R(ClickClip, "Sounds/click", AudioClip, false)                                                           \
    R(BallStylesImage, "Options/ballstyles", Texture2D, true)                                                \
    R(BallStyleMarkerImage, "Options/ballstylemarker", Texture2D, true)                                      \
    R(CalibrateImage, "Options/calibrate", Texture2D, true)                                                  \
    R(CalibratePressedImage, "Options/calibratepressed", Texture2D, true)                                    \
    R(ResetCalibrationImage, "Options/reset", Texture2D, true)                                               \
    R(ResetCalibrationPressedImage, "Options/resetpressed", Texture2D, true)                                 \
    R(IndicatorImage, "Options/indicator", Texture2D, true)                                                  \
    R(BubbleImage, "Options/bubble", Texture2D, true)                                                        \
    R(SliderTrackImage, "Options/slidertrack", Texture2D, true)                                              \
    R(SliderThumbImage, "Options/sliderthumb", Texture2D, true)                                              \
    R(SoundOnImage, "Options/soundon", Texture2D, true)                                                      \
    R(SoundOffImage, "Options/soundoff", Texture2D, true)

// The strings as C++ constants (GameLiteral::Ball, GameLiteral::HDPrefix, ...).
namespace GameLiteral
{
// Drops the kind, so rows of all kinds share one namespace and a name may appear only once in the
// whole table; two equal names fail to compile. Equal values are fine: Ball and BallTag both hold
// "Ball". With inline, all source files that include the header share one constant instead of each
// having its own. The constants are plain character pointers, so == between one and another string
// compares addresses; comparing the text takes strcmp or a string class.
#define QUELT_GAME_LITERAL_CONSTANT(kind, name, value) inline constexpr const char* name = value;
// Turns X(Object, Ball, "Ball") into inline constexpr const char* Ball = "Ball"; and so on for
// each row. The whole table expands on this one line, so a compile error in a row may be reported
// here rather than at the row. Spaces and line breaks inside a value, as in "Level " or " paused",
// become part of the constant, so trimming one changes the text its users get. The helper macro is
// undefined right after, which leaves its name free for other headers.
QUELT_GAME_STRINGS(QUELT_GAME_LITERAL_CONSTANT)
#undef QUELT_GAME_LITERAL_CONSTANT
} // namespace GameLiteral
